import { test } from "node:test";
import assert from "node:assert/strict";

import { compareListCsv, compareRows } from "./compare_list.js";

const item = (path, kind, bytes) => ({ path, name: path.split("/").pop(), kind, relativePath: path.split("/").slice(3).join("/"), bytes, stem: "" });

const report = {
  rawRoot: "/s/raw",
  jpgRoot: "/s/jpg",
  rawMissing: [item("/s/raw/IMG_0001.CR3", "RAW", 25000000)],
  jpgMissing: [item("/s/jpg/sub, \"quoted\"/IMG_0002.JPG", "JPG", 8000000)],
  ambiguous: [item("/s/raw/=SUM(1).CR3", "RAW", 1), item("/s/jpg/新娘 01.jpg", "JPG", 2)],
  complete: true,
};

test("one line per listed file with name, side, folder, size and what is missing", () => {
  const csv = compareListCsv(report);
  assert.ok(csv.startsWith("\uFEFF"));
  assert.deepEqual(csv.slice(1).split("\r\n"), [
    "文件名,所在一侧,文件夹,大小（字节）,情况",
    "IMG_0001.CR3,RAW,/s/raw,25000000,缺少 JPG",
    'IMG_0002.JPG,JPG,"/s/jpg/sub, ""quoted""",8000000,缺少 RAW',
    "'=SUM(1).CR3,RAW,/s/raw,1,同名文件不止一个",
    "新娘 01.jpg,JPG,/s/jpg,2,同名文件不止一个",
    "",
  ]);
});

test("rows can be a selection of the report", () => {
  const rows = compareRows(report).filter((r) => r.list === "jpgMissing");
  assert.equal(compareListCsv(report, rows).split("\r\n").length, 3);
  assert.equal(compareListCsv({ rawMissing: [], jpgMissing: [], ambiguous: [] }).split("\r\n").length, 2);
});
