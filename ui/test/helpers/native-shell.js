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
