// Benchmark: what one render of the dashboard with 64 accounts x 128 model rows costs in headless Chromium until
// the next frame can be drawn (the render's script, then the style and layout it leaves), and the page's size.
// Run: node tests/web/page_render.bench.mjs   (BUILD_DIR as for the browser tests; prints a report and a verdict,
// asserts nothing)
//
// The page's render() lives inside the script's function scope and the page exposes nothing for tests. A click on
// "Show Models" / "Hide Models" runs exactly one full render() synchronously inside the click handler, so the time
// around element.click() inside the page is the render's script time; reading offsetHeight right after it forces
// the style and layout that the browser would otherwise do before the next frame. Each run starts from a settled
// page (two frames drawn since the last click), as a person's click does, so the browser has decided which account
// cards are on screen. The data comes through the real path: the real executable behind lighttpd, with the
// stand-in tool answering 128 models for each of 64 accounts.
import { Stack } from './lib/stack.mjs';
import { launchBrowser, openPage, waitForRefresh } from './lib/browser.mjs';
import { demoAnswer } from './lib/answers.mjs';

const ACCOUNTS = 64;
const MODELS = 128;
const RUNS = 21;
// Render plus style and layout, as medians, that let the next frame follow the click at once.
const TARGET_SHOWN_MS = 100;
const TARGET_HIDDEN_MS = 50;
const TARGET_SCRIPT_MS = 16;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const ms = (x) => x.toFixed(1) + ' ms';
const spread = (xs) => `median ${ms(median(xs))} (min ${ms(Math.min(...xs))}, max ${ms(Math.max(...xs))})`;
const verdict = (ok) => (ok ? 'met' : 'missed');

const stack = await Stack.start();
const browser = await launchBrowser();
try {
  const pageBytes = (await (await fetch(stack.url('/plugin_brelvane'))).arrayBuffer()).byteLength;
  const emails = Array.from({ length: ACCOUNTS }, (_, i) => `bench.${String(i).padStart(2, '0')}@example.org`);
  stack.writeAccounts(emails, { selected: emails[0] });
  emails.forEach((e, i) => stack.setAnswer(e, demoAnswer(i, MODELS)));

  const { page, context } = await openPage(browser, { viewport: { width: 1280, height: 900 } });
  await page.goto(stack.url('/plugin_brelvane'));
  await waitForRefresh(page, 180000);
  const rows = await page.locator('#accounts .mrow').count();
  const times = await page.evaluate(async (runs) => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
    const button = document.getElementById('btnModels');
    const out = { hidden: [], shown: [], hiddenLayout: [], shownLayout: [] };
    for (let i = 0; i < 2 * runs; i++) {
      await frame();
      await frame();
      const showing = button.textContent === 'Show Models';
      const t0 = performance.now();
      button.click();
      const t1 = performance.now();
      void document.body.offsetHeight;
      const t2 = performance.now();
      (showing ? out.shown : out.hidden).push(t1 - t0);
      (showing ? out.shownLayout : out.hiddenLayout).push(t2 - t0);
    }
    return out;
  }, RUNS);
  await context.close();

  const script = Math.max(median(times.shown), median(times.hidden));
  const shown = median(times.shownLayout);
  const hidden = median(times.hiddenLayout);
  console.log(`page: ${pageBytes} bytes (${(pageBytes / 1024).toFixed(1)} KiB; target under 40 KB)`);
  console.log(`data: ${ACCOUNTS} accounts, ${rows} model rows, 1280 x 900 window; ${RUNS} renders each`);
  console.log(`render, model lists hidden: script ${spread(times.hidden)}`);
  console.log(`                            with style and layout ${spread(times.hiddenLayout)}`);
  console.log(`render, model lists shown:  script ${spread(times.shown)}`);
  console.log(`                            with style and layout ${spread(times.shownLayout)}`);
  console.log(`target: render with style and layout <= ${TARGET_SHOWN_MS} ms shown -> ${verdict(shown <= TARGET_SHOWN_MS)}` +
    ` (${ms(shown)}), <= ${TARGET_HIDDEN_MS} ms hidden -> ${verdict(hidden <= TARGET_HIDDEN_MS)} (${ms(hidden)})`);
  console.log(`target: render script under ${TARGET_SCRIPT_MS} ms -> ${verdict(script < TARGET_SCRIPT_MS)} (${ms(script)})`);
} finally {
  await browser.close();
  stack.stop();
}
