// The jobs this page follows: started here (import or export) or found running at load.
// Polls "tasks" while any job runs, keeps a speed meter per job, and tells listeners when a
// job changes or ends. No DOM.

import { SpeedMeter, bytesDone, prefixSums } from './speed.js';
import { jobOutcome } from './job_outcome.js';

const pollInterval = 500;

export class JobTracker {
  constructor(call, { now = () => performance.now() / 1000 } = {}) {
    this.call = call;
    this.now = now;
    this.jobs = new Map(); // id → job, in start order
    this.listeners = { change: new Set(), end: new Set() };
    this.timer = 0;
    this.polling = false;
  }

  on(event, handler) {
    this.listeners[event].add(handler);
    return () => this.listeners[event].delete(handler);
  }

  emit(event, job) {
    for (const handler of this.listeners[event]) handler(job);
  }

  // Sends "start" (or "export") and follows the new job. A refusal is thrown with the
  // native text. `meta`: {kind, title, files (the photos, when the request names them by
  // list), sources}.
  async start(command, request, meta) {
    const progress = await this.call(command, request);
    return this.track(progress, { ...meta, files: meta.files || request.files || [] });
  }

  // `request`: the "start" arguments with the photos by value, for a follow-up of the job.
  track(
    progress,
    { kind = 'import', title = '', files = [], sources = [], reveal = '', backupReveal = '', request = null } = {},
  ) {
    const sizes = files.map((file) => file.bytes || 0);
    const job = {
      id: progress.id,
      kind,
      title,
      files,
      sources,
      reveal,
      request,
      backupReveal,
      sizes,
      prefix: prefixSums(sizes),
      totalBytes: sizes.reduce((a, b) => a + b, 0),
      meter: new SpeedMeter(),
      progress,
      ended: !progress.running,
      outcome: null,
      dismissed: false,
      stopping: false,
    };
    this.jobs.set(job.id, job);
    this.update(job, progress);
    this.schedule();
    return job;
  }

  // Jobs already running when the page loads (after a reload of the interface).
  async adoptRunning() {
    const list = await this.call('tasks');
    for (const progress of list) {
      if (progress.running && !this.jobs.has(progress.id))
        this.track(progress, progress.verification ? { kind: 'verify', title: '复核' } : { title: '复制任务' });
    }
  }

  async stop(id) {
    const job = this.jobs.get(id);
    if (job) job.stopping = true;
    if (job) this.emit('change', job);
    await this.call('stop', { id });
    this.schedule(0);
  }

  dismiss(id) {
    const job = this.jobs.get(id);
    if (!job || !job.ended) return;
    job.dismissed = true;
    this.emit('change', job);
  }

  running() {
    return [...this.jobs.values()].filter((job) => !job.ended);
  }

  // Work done so far, in bytes when the photos are known, else in photos.
  work(job) {
    if (job.endedWork) return job.endedWork;
    if (job.files.length)
      return { done: bytesDone(job.progress, job.sizes, job.prefix), total: job.totalBytes, unit: 'bytes' };
    return { done: job.progress.done, total: job.progress.total, unit: 'photos' };
  }

  update(job, progress) {
    job.progress = progress;
    if (!job.ended) job.meter.add(this.now(), this.work(job).done);
    if (!job.ended && !progress.running) {
      job.ended = true;
      job.stopping = false;
      if (job.files.length) job.outcome = jobOutcome(job.files, progress);
      this.emit('change', job);
      this.emit('end', job);
      // Its listeners have taken the outcome: an ended job keeps its figures, not a copy of
      // its 20,000 photos.
      job.endedWork = this.work(job);
      job.files = [];
      job.sizes = [];
      job.prefix = [];
      return;
    }
    this.emit('change', job);
  }

  schedule(delay = pollInterval) {
    clearTimeout(this.timer);
    if (this.running().length === 0) return;
    this.timer = setTimeout(() => this.poll(), delay);
  }

  async poll() {
    if (this.polling) return;
    this.polling = true;
    try {
      const list = await this.call('tasks');
      const byId = new Map(list.map((progress) => [progress.id, progress]));
      for (const job of this.running()) {
        const progress = byId.get(job.id) || (await this.call('status', { id: job.id }));
        if (progress.id === job.id) this.update(job, progress);
      }
    } catch (error) {
      console.error(error);
    } finally {
      this.polling = false;
      this.schedule();
    }
  }
}
