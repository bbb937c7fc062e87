// The `make run` figure: the checkout's host, with the local backend already
// running (scripts/backend.sh, as `make run` starts it), from spawn to
// "Start class" enabled; the median of three, in ms.
import { Host, makeHome } from '../../host/tests/helpers.mjs';
import { execFileSync } from 'node:child_process';

const startEnabled = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('button')].some((b) => b.textContent.trim() === 'Start class' && !b.disabled),
  );

execFileSync('bash', ['scripts/backend.sh', 'start'], { stdio: 'ignore' });
const runs = [];
try {
  for (let i = 0; i < 3; i++) {
    const box = makeHome();
    const t = Date.now();
    const host = await Host.start(box);
    for (let j = 0; j < 1200 && !(await startEnabled(host.pages.control)); j++)
      await new Promise((r) => setTimeout(r, 50));
    runs.push(Date.now() - t);
    await host.stop();
    box.cleanup();
  }
} finally {
  execFileSync('bash', ['scripts/backend.sh', 'stop'], { stdio: 'ignore' });
}
console.log(runs.sort((a, b) => a - b)[1]);
