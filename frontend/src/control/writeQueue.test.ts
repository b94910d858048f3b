import { describe, expect, it } from 'vitest';
import { WriteQueue } from './writeQueue';

function deferred() {
  let resolve!: () => void;
  let reject!: (error: Error) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe('WriteQueue', () => {
  it('sends one write at a time, in order, and goes on after a failure', async () => {
    const queue = new WriteQueue();
    const log: string[] = [];
    const first = deferred();
    queue.enqueue('config', async () => {
      log.push('config start');
      await first.promise;
      log.push('config end');
    });
    queue.enqueue('params:a', async () => {
      log.push('params');
      throw new Error('refused');
    });
    queue.enqueue('reset:a', async () => {
      log.push('reset');
    });
    await Promise.resolve();
    expect(log).toEqual(['config start']);
    expect(queue.hasQueued()).toBe(true);
    first.resolve();
    await queue.idle();
    expect(log).toEqual(['config start', 'config end', 'params', 'reset']);
    expect(queue.hasQueued()).toBe(false);
  });

  it('replaces the last write in line by a newer one with the same key, never reordering others', async () => {
    const queue = new WriteQueue();
    const sent: string[] = [];
    const first = deferred();
    queue.enqueue('config', async () => {
      sent.push('c1');
      await first.promise;
    });
    queue.enqueue('params:a', async () => void sent.push('p1'));
    queue.enqueue('params:a', async () => void sent.push('p2'));
    queue.enqueue('reset:a', async () => void sent.push('r'));
    queue.enqueue('params:a', async () => void sent.push('p3'));
    queue.enqueue('params:a', async () => void sent.push('p4'));
    queue.enqueue('config', async () => void sent.push('c2'));
    first.resolve();
    await queue.idle();
    expect(sent).toEqual(['c1', 'p2', 'r', 'p4', 'c2']);
  });

  it('is idle at once when nothing was queued', async () => {
    await expect(new WriteQueue().idle()).resolves.toBeUndefined();
  });
});
