// When to try again after a failure. One schedule serves every step that
// retries (sign-in, the restore, the class's reload, the real-time link), so
// the app backs off the same way everywhere. Most drops are short (a server
// restart, a laptop moving between access points): the first tries stay close
// together, and the wait doubles every second round up to 30 s.

export const RETRY_FIRST_MS = 1000;
export const RETRY_MAX_MS = 30_000;

/** The wait before the next try after `failures` failed rounds in a row (1 s, 1 s, 2 s, 2 s, 4 s … at most 30 s). */
export function retryDelay(failures: number): number {
  if (!Number.isFinite(failures) || failures < 1) return RETRY_FIRST_MS;
  const exponent = Math.min(Math.floor((Math.floor(failures) - 1) / 2), 30);
  return Math.min(RETRY_FIRST_MS * 2 ** exponent, RETRY_MAX_MS);
}

export interface RetryTimer {
  setTimer(callback: () => void, ms: number): unknown;
  clearTimer(handle: unknown): void;
}

type Step = () => Promise<boolean>;

/**
 * The steps waiting for another try, behind one timer. A step is given with
 * `attempt`: it runs at once and, while it reports failure, again on the
 * schedule; `nudge` (the network came back, the real-time link rejoined)
 * runs every waiting step now. A step given again under the same name
 * replaces the old one; `drop` forgets it (its class changed). The wait
 * grows with the rounds that failed, not with the steps: three steps failing
 * together wait as long as one.
 */
export class RetryLoop {
  private readonly steps = new Map<string, Step>();
  private readonly running = new Set<string>();
  private readonly failing = new Set<string>();
  /** Steps nudged while they ran: they go again as soon as they fail. */
  private readonly again = new Set<string>();
  /** Failed rounds since a step last reached the server. */
  private failures = 0;
  private timer: unknown = null;
  private stopped = false;

  constructor(
    private readonly clock: RetryTimer,
    private readonly onChange: () => void = () => undefined,
  ) {}

  /** True while some step has failed and waits for another try. */
  get waiting(): boolean {
    return this.failing.size > 0;
  }

  has(name: string): boolean {
    return this.steps.has(name);
  }

  attempt(name: string, step: Step): void {
    if (this.stopped) return;
    this.steps.set(name, step);
    void this.run(name, step);
  }

  drop(name: string): void {
    this.failing.delete(name);
    if (!this.steps.delete(name)) return;
    if (this.steps.size === 0) this.reset();
    this.onChange();
  }

  nudge(): void {
    if (this.stopped) return;
    this.clear();
    for (const [name, step] of [...this.steps]) void this.run(name, step);
  }

  stop(): void {
    this.stopped = true;
    this.steps.clear();
    this.failing.clear();
    this.reset();
  }

  private async run(name: string, step: Step): Promise<void> {
    if (this.running.has(name)) {
      this.again.add(name);
      return;
    }
    this.running.add(name);
    let ok = false;
    try {
      ok = await step();
    } catch {
      ok = false;
    }
    this.running.delete(name);
    const again = this.again.delete(name);
    if (this.stopped) return;
    const current = this.steps.get(name);
    if (current !== step) {
      // given again while it ran: the newer step goes now
      if (again && current) void this.run(name, current);
      return;
    }
    if (ok) {
      this.steps.delete(name);
      this.failing.delete(name);
      // the server answered: whatever still waits starts again from the shortest wait
      this.failures = 0;
      if (this.steps.size === 0) this.reset();
      else if (this.failing.size > 0) this.arm();
    } else {
      this.failing.add(name);
      if (again) void this.run(name, step);
      else if (this.timer === null) {
        // the first failure of a round sets its wait; the others of that round join it
        this.failures += 1;
        this.arm();
      }
    }
    this.onChange();
  }

  private arm(): void {
    this.clear();
    this.timer = this.clock.setTimer(() => {
      this.timer = null;
      this.nudge();
    }, retryDelay(this.failures));
  }

  private clear(): void {
    if (this.timer !== null) this.clock.clearTimer(this.timer);
    this.timer = null;
  }

  private reset(): void {
    this.clear();
    this.failures = 0;
  }
}
