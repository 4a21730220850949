// Runs the scan-family commands ("scan", "link", "compare-scan") and follows them: while the
// command's reply is pending, "scan-status" is asked every `interval` ms, one question at a
// time, and each status of a running scan is handed to the caller. The native side runs one
// scan at a time and refuses another; the refusal comes back as the command's error.
// `rows` asks for the photos to stay on the native side ("list") and reads them a page at a
// time, so no reply is the whole list and the page parses one page per task. No DOM.

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Rows per "list-rows": a page parses in a few milliseconds, and few round trips are needed.
export const rowsPerPage = 2000;

// Reads a kept list's rows, page by page, into one array.
export async function readRows(call, list, count, pageSize = rowsPerPage) {
  const photos = [];
  for (let offset = 0; offset < count; offset += pageSize) {
    const page = JSON.parse(await call('list-rows', { list, offset, limit: pageSize }));
    for (const photo of page) photos.push(photo);
    if (page.length === 0) break;
  }
  return photos;
}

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

  // The command's photos, read in pages. With `keep` the native side keeps the list: the
  // answer is {photos, list}, and the caller closes `list` ("list-close") when it lets the
  // photos go; without, the photos alone, the list closed at once.
  async rows(command, args, onStatus, { keep = false } = {}) {
    const reply = await this.run(command, { ...args, list: true }, onStatus);
    let photos;
    try {
      photos = await readRows(this.call, reply.list, reply.count);
    } catch (error) {
      this.call('list-close', { list: reply.list }).catch(() => {});
      throw error;
    }
    if (keep) return { photos, list: reply.list };
    this.call('list-close', { list: reply.list }).catch(() => {});
    return photos;
  }

  // Asks the running scan or comparison to stop; its command then ends with its refusal.
  cancel() {
    return this.call('cancel-scan');
  }
}
