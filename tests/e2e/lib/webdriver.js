// A small W3C WebDriver client for WebKitWebDriver, enough to drive penrill:
// sessions, scripts, elements, keys and the window title.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { setTimeout as sleep } from 'node:timers/promises';

const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

export const Keys = {
  CONTROL: '\uE009',
  SHIFT: '\uE008',
};

async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export class WebDriverError extends Error {}

export class Driver {
  constructor(process, base) {
    this.process = process;
    this.base = base;
  }

  // Starts WebKitWebDriver on a free loopback port and waits until it answers.
  static async start(env = {}) {
    const port = await freePort();
    const child = spawn('WebKitWebDriver', [`--port=${port}`, '--host=127.0.0.1'], {
      stdio: ['ignore', 'ignore', 'inherit'],
      env: { ...process.env, ...env },
    });
    const base = `http://127.0.0.1:${port}`;
    for (let attempt = 0; attempt < 100; attempt += 1) {
      try {
        const response = await fetch(`${base}/status`);
        if (response.ok) return new Driver(child, base);
      } catch {
        // not listening yet
      }
      await sleep(100);
    }
    child.kill();
    throw new WebDriverError('WebKitWebDriver did not start');
  }

  async request(method, path, body, { timeout } = {}) {
    const response = await fetch(`${this.base}${path}`, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: timeout ? AbortSignal.timeout(timeout) : undefined,
    });
    const data = await response.json();
    if (!response.ok) {
      const { error, message } = data.value ?? {};
      throw new WebDriverError(`${method} ${path}: ${error}: ${message}`);
    }
    return data.value;
  }

  // Starts penrill (or `binary`) with `args` under automation. `automation:
  // false` leaves out the --automation argument.
  async newSession(binary, args = [], { automation = true, timeout } = {}) {
    const value = await this.request(
      'POST',
      '/session',
      {
        capabilities: {
          alwaysMatch: {
            'webkitgtk:browserOptions': {
              binary,
              args: automation ? ['--automation', ...args] : args,
            },
          },
        },
      },
      { timeout },
    );
    return new Session(this, value.sessionId);
  }

  async stop() {
    this.process.kill();
    await new Promise((resolve) => {
      if (this.process.exitCode !== null) resolve();
      else this.process.once('exit', resolve);
    });
  }
}

export class Session {
  constructor(driver, id) {
    this.driver = driver;
    this.id = id;
  }

  request(method, path, body) {
    return this.driver.request(method, `/session/${this.id}${path}`, body);
  }


  execute(script, ...args) {
    return this.request('POST', '/execute/sync', { script, args });
  }

  // Runs an async function body; its resolved value (or {error}) comes back.
  executeAsync(body, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
        .then((value) => done({ value }), (error) => done({ error: error instanceof Error ? error.message : String(error) }));`;
    return this.request('POST', '/execute/async', { script, args });
  }

  async find(selector) {
    const value = await this.request('POST', '/element', { using: 'css selector', value: selector });
    return new Element(this, value[ELEMENT_KEY]);
  }

  // Polls `predicate` (a script body returning a value) until it is truthy.
  async waitFor(script, { timeout = 10000, interval = 100, args = [] } = {}) {
    const deadline = Date.now() + timeout;
    let last;
    while (Date.now() < deadline) {
      last = await this.execute(script, ...args);
      if (last) return last;
      await sleep(interval);
    }
    throw new WebDriverError(`timed out waiting for: ${script} (last: ${JSON.stringify(last)})`);
  }

  // Presses keys with modifiers held, e.g. keys([Keys.CONTROL], 's').
  async keys(modifiers, key) {
    const down = modifiers.map((value) => ({ type: 'keyDown', value }));
    const up = [...modifiers].reverse().map((value) => ({ type: 'keyUp', value }));
    await this.request('POST', '/actions', {
      actions: [
        {
          type: 'key',
          id: 'keyboard',
          actions: [...down, { type: 'keyDown', value: key }, { type: 'keyUp', value: key }, ...up],
        },
      ],
    });
    await this.request('DELETE', '/actions');
  }

  // Clicks `element` in its middle while `modifiers` are held, e.g.
  // clickWith([Keys.CONTROL], link).
  async clickWith(modifiers, element) {
    const origin = { [ELEMENT_KEY]: element.id };
    const keys = [
      ...modifiers.map((value) => ({ type: 'keyDown', value })),
      { type: 'pause' },
      { type: 'pause' },
      { type: 'pause' },
      ...[...modifiers].reverse().map((value) => ({ type: 'keyUp', value })),
    ];
    const pointer = [
      ...modifiers.map(() => ({ type: 'pause' })),
      { type: 'pointerMove', origin, x: 0, y: 0 },
      { type: 'pointerDown', button: 0 },
      { type: 'pointerUp', button: 0 },
      ...modifiers.map(() => ({ type: 'pause' })),
    ];
    await this.request('POST', '/actions', {
      actions: [
        { type: 'key', id: 'keyboard', actions: keys },
        { type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: pointer },
      ],
    });
    await this.request('DELETE', '/actions');
  }

  async close() {
    try {
      await this.request('DELETE', '');
    } catch {
      // the program may already have ended
    }
  }
}

export class Element {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }

  click() {
    return this.session.request('POST', `/element/${this.id}/click`, {});
  }

  type(text) {
    return this.session.request('POST', `/element/${this.id}/value`, { text });
  }
}
