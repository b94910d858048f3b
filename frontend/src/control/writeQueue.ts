// Sends the page's writes one at a time, in the order they were asked for.
// Every write carries a whole object (the configuration, a saver's
// parameters), so two writes racing on separate connections could let an
// older body land last and undo a newer change. A write that has not been
// sent yet is replaced by a newer one with the same key: its body is built
// when it is sent, from the page's state at that moment. Only the last write
// in line is replaced, so writes with other keys never change their order
// (a parameter edit made after a reset still lands after it).
export class WriteQueue {
  private readonly pending: { key: string; send: () => Promise<void> }[] = [];
  private running = false;
  private idleWaiters: (() => void)[] = [];

  enqueue(key: string, send: () => Promise<void>): void {
    const last = this.pending[this.pending.length - 1];
    if (last && last.key === key) last.send = send;
    else this.pending.push({ key, send });
    if (!this.running) void this.drain();
  }

  // True while a write is queued behind the one being answered: an answer
  // then must not replace state that the later write already carries.
  hasQueued(): boolean {
    return this.pending.length > 0;
  }

  idle(): Promise<void> {
    if (!this.running && this.pending.length === 0) return Promise.resolve();
    return new Promise((resolve) => this.idleWaiters.push(resolve));
  }

  private async drain(): Promise<void> {
    this.running = true;
    while (this.pending.length > 0) {
      const next = this.pending.shift()!;
      try {
        await next.send();
      } catch {
        // Each write reports its own failure; the queue goes on.
      }
    }
    this.running = false;
    const waiters = this.idleWaiters;
    this.idleWaiters = [];
    for (const resolve of waiters) resolve();
  }
}
