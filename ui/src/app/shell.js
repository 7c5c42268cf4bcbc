// The page's side of the native shell: backend commands, the window, events,
// native dialogs and opening files with the desktop's default application.
// Every call resolves with its value or rejects with one plain string.

const COMMAND_HANDLER = 'penrill';
const OPERATION_HANDLER = 'penrill_shell';
const CLOSE_REQUESTED = 'penrill://close-requested';

const eventListeners = new Map();
const closeHandlers = [];

export function errorText(error) {
  if (error instanceof Error) return error.message;
  return String(error);
}

function post(handlerName, message) {
  const handler = globalThis.window?.webkit?.messageHandlers?.[handlerName];
  if (!handler) return Promise.reject('the native shell is not reachable');
  let sent;
  try {
    sent = handler.postMessage(message);
  } catch (error) {
    return Promise.reject(errorText(error));
  }
  return Promise.resolve(sent).then(readAnswer, (error) => {
    throw errorText(error);
  });
}

// The native side answers with the value's JSON text: a large answer reaches
// the page far faster as one string than as a ready-made object.
function readAnswer(text) {
  if (typeof text !== 'string') throw 'the answer could not be read';
  try {
    return JSON.parse(text);
  } catch {
    throw 'the answer could not be read';
  }
}

// Calls one of the shell's operations (window, dialogs, services) by name.
export function operation(op, args = {}) {
  return post(OPERATION_HANDLER, { op, args });
}

// Calls a backend command with its named arguments.
export function invoke(cmd, args = {}) {
  return post(COMMAND_HANDLER, { cmd, args });
}

// Runs `handler(payload)` for every backend event `name`. The backend holds
// the events it emits before the page first listens to `name` and delivers
// them, in order, once it does; later events that arrive while nobody listens
// are dropped.
export async function listen(name, handler) {
  const first = !eventListeners.has(name);
  if (first) eventListeners.set(name, []);
  eventListeners.get(name).push(handler);
  if (first) {
    try {
      await operation('event.listen', { event: name });
    } catch {
      // The handler is in place; only held events would be missed.
    }
  }
  return () => {
    const handlers = eventListeners.get(name);
    const index = handlers.indexOf(handler);
    if (index >= 0) handlers.splice(index, 1);
  };
}

function dispatch(name, payload) {
  for (const handler of [...(eventListeners.get(name) ?? [])]) {
    try {
      handler(payload);
    } catch {
      // One listener's failure must not keep the event from the others.
    }
  }
}

// The backend delivers events by calling this from the main world.
if (globalThis.window) {
  globalThis.window.__penrillShell = { dispatch };
}

// A close request: handlers may call preventDefault(); when none did, the
// window is destroyed once every handler has finished.
async function handleCloseRequest() {
  const request = {
    defaultPrevented: false,
    preventDefault() {
      this.defaultPrevented = true;
    },
  };
  for (const handler of closeHandlers) {
    try {
      await handler(request);
    } catch {
      // A failing handler does not keep the window open.
    }
  }
  if (!request.defaultPrevented) await operation('window.destroy');
}

const mainWindow = {
  label: 'main',
  setTitle(title) {
    return operation('window.set_title', { title });
  },
  destroy() {
    return operation('window.destroy');
  },
  async onCloseRequested(handler) {
    if (closeHandlers.length === 0) await listen(CLOSE_REQUESTED, handleCloseRequest);
    closeHandlers.push(handler);
    await operation('window.listen_close');
  },
};

export function currentWindow() {
  return mainWindow;
}

// Native dialogs. Each resolves with the chosen path, or null when cancelled.
export const dialogs = {
  // options: { filters: [{ name, extensions }], directory: boolean }
  open(options = {}) {
    return operation('dialog.open', options);
  },
  // options: { filters: [{ name, extensions }], defaultPath }
  save(options = {}) {
    return operation('dialog.save', options);
  },
};

// Prints the page through the system print dialog. Resolves when printing has
// ended: printed, cancelled or failed.
export function printPage() {
  return operation('window.print');
}

// Hands a file to the desktop's default application for its type.
export function openPath(path) {
  return operation('opener.open_path', { path });
}
