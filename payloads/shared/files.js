// File writes shared by the MCP servers: owner-only, flushed before they are published.
import { randomUUID } from "node:crypto";
import fs from "node:fs";

// Writes data to a new owner-only file (exclusive create) and flushes it to the disk.
export function writeFlushed(file, data) {
  const fd = fs.openSync(file, "wx", 0o600);
  try {
    fs.writeFileSync(fd, data);
    fs.fsyncSync(fd);
  } finally {
    fs.closeSync(fd);
  }
}

// Replaces file through a flushed temporary sibling, so a reader sees the old or the new text.
export function replaceFlushed(file, data) {
  const temporary = `${file}.${randomUUID()}.tmp`;
  try {
    writeFlushed(temporary, data);
    fs.renameSync(temporary, file);
  } finally {
    fs.rmSync(temporary, { force: true });
  }
}
