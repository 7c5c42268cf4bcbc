// A stand-in for the native shell's message handlers, speaking the real
// channel's wire form: each handler answers with its value as JSON text, or
// rejects with what the answer function threw (one plain string, as the
// backend sends). Tests describe the backend by plain values instead.
//
//   window.webkit = standInWebkit({
//     penrill(message) { ... return value; },        // commands: { cmd, args }
//     penrill_shell(message) { ... return value; },  // operations: { op, args }
//   });
export function standInWebkit(answers) {
  const messageHandlers = {};
  for (const [name, answer] of Object.entries(answers)) {
    messageHandlers[name] = {
      async postMessage(message) {
        const value = await answer(message);
        return JSON.stringify(value === undefined ? null : value);
      },
    };
  }
  return { messageHandlers };
}

// A stand-in that notes every command in `log.commands` and every operation
// in `log.operations`, then lets `backend()` answer them through its
// command() and operation() (a function, so that tests can replace the
// backend between cases).
export function recordingWebkit(log, backend) {
  return standInWebkit({
    penrill(message) {
      log.commands.push(message);
      return backend().command(message);
    },
    penrill_shell(message) {
      log.operations.push(message);
      return backend().operation(message);
    },
  });
}
