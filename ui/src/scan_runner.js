// Runs the scan-family commands ("scan", "link", "compare-scan") and follows them: while the
// command's reply is pending, "scan-status" is asked every `interval` ms, one question at a
// time, and each status of a running scan is handed to the caller. The native side runs one
// scan at a time and refuses another; the refusal comes back as the command's error. No DOM.

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

export class ScanRunner {
  constructor(call, { interval = 250 } = {}) {
    this.call = call;
    this.interval = interval;
  }

  // Answers the command's reply; a refusal is thrown with the native text. A status read
  // that fails changes nothing: the command's own reply decides.
  async run(command, args, onStatus = () => {}) {
    let pending = true;
    const follow = async () => {
      while (pending) {
        await sleep(this.interval);
        if (!pending) return;
        const status = await this.call('scan-status').catch(() => null);
        if (pending && status?.running) onStatus(status);
      }
    };
    follow();
    try {
      return await this.call(command, args);
    } finally {
      pending = false;
    }
  }

  // Asks the running scan or comparison to stop; its command then ends with its refusal.
  cancel() {
    return this.call('cancel-scan');
  }
}
