// Stands in for Crepe where it cannot run: holds the text it was given, notes
// in `log` what is asked of it, draws one element into its root once created
// and reports Markdown the way the listener plugin does. A test holds a
// creation open through `holdCreate` (one editor) or `nextCreate.hold` (the
// next one created), and makes creations fail through `nextCreate.failure`
// (the next one) or `nextCreate.failAlways` (every one, until cleared).
//
//   setEditorFactory(newFakeEditor);
export const editors = [];
export const log = [];
export const nextCreate = { hold: null, failure: null, failAlways: null };

export class FakeEditor {
  constructor(options) {
    this.id = editors.length;
    this.options = options;
    this.markdown = options.defaultValue;
    this.listeners = [];
    this.updatedListeners = [];
    this.alive = false;
    this.holdCreate = null;
    editors.push(this);
    log.push(`new ${this.id}`);
  }

  on(register) {
    register({
      updated: (listener) => {
        this.updatedListeners.push(listener);
      },
      markdownUpdated: (listener) => {
        this.listeners.push(listener);
      },
    });
    log.push(`on ${this.id}`);
    return this;
  }

  async create() {
    log.push(`create ${this.id}`);
    let held = this.holdCreate;
    if (!held) {
      held = nextCreate.hold;
      nextCreate.hold = null;
    }
    if (held) await held;
    if (nextCreate.failAlways) throw nextCreate.failAlways;
    if (nextCreate.failure) {
      const failure = nextCreate.failure;
      nextCreate.failure = null;
      throw failure;
    }
    this.element = document.createElement('div');
    this.element.className = 'fake-editor';
    this.options.root.append(this.element);
    this.alive = true;
    log.push(`created ${this.id}`);
    return this;
  }

  async destroy() {
    log.push(`destroy ${this.id}`);
    await Promise.resolve();
    this.alive = false;
    log.push(`destroyed ${this.id}`);
    return this;
  }

  getMarkdown() {
    return this.markdown;
  }

  report(markdown) {
    this.markdown = markdown;
    for (const listener of this.updatedListeners) listener({}, null, null);
    for (const listener of this.listeners) listener({}, markdown, '');
  }
}

export const newFakeEditor = (options) => new FakeEditor(options);
