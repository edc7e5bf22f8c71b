// The one start and stop of what a browser test file needs: hooks that launch Chromium or start a
// stack before the tests of the file (or of the describe block they are called in) and end it after
// them, whatever the tests did. Each returns a stand-in that forwards to the started object, so a
// test names it like the object itself: `const stack = useStack(); ... stack.url('/')`.
import { after, before } from 'node:test';
import { launchBrowser } from './browser.mjs';
import { Stack } from './stack.mjs';

function forwarding(target) {
  return new Proxy({}, {
    get(_, name) {
      if (!target.current) throw new Error(`used before its before() hook ran: ${String(name)}`);
      const value = target.current[name];
      return typeof value === 'function' ? value.bind(target.current) : value;
    },
  });
}

export function useBrowser() {
  const target = { current: null };
  before(async () => { target.current = await launchBrowser(); });
  after(async () => { await target.current?.close(); });
  return forwarding(target);
}

// options as for Stack.start; prepare(stack), when given, runs once the stack is up.
export function useStack(options = {}, prepare = null) {
  const target = { current: null };
  before(async () => {
    target.current = await Stack.start(options);
    if (prepare) await prepare(target.current);
  });
  after(() => target.current?.stop());
  return forwarding(target);
}
