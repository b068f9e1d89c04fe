// Waits of the browser tests that judge what happens, not how fast: a slow machine only makes a wait
// longer, and a wait fails once nothing it watches has changed for kStallMs.
import { readdirSync, statSync } from "node:fs";
import { join } from "node:path";

// A loaded machine pauses a browser or a node for seconds; a minute without a change means nothing is
// coming. Single browser steps (loading a page, a download starting) get the same limit.
export const kStallMs = 60000;
const kPollMs = 50;

// Every file under `dir` with its size, so that a file on its way counts as progress.
export function filesUnder(dir) {
  const files = [];
  for (const name of readdirSync(dir, { recursive: true })) {
    try {
      const info = statSync(join(dir, name));
      if (info.isFile()) files.push(`${name} ${info.size}`);
    } catch {
      // Moved away while we looked: the next look sees where it went.
    }
  }
  return files.sort().join(", ");
}

// Resolves once `predicate()` holds; rejects when the text `watchedState()` gives has not changed for
// kStallMs before that.
export async function waitOnProgress(what, predicate, watchedState) {
  let state = await watchedState();
  let changedAt = Date.now();
  while (!(await predicate())) {
    const now = await watchedState();
    if (now !== state) {
      state = now;
      changedAt = Date.now();
    } else if (Date.now() - changedAt > kStallMs) {
      throw new Error(`waiting for ${what}: nothing changed for ${kStallMs / 1000} s; last seen ${state}`);
    }
    await new Promise((r) => setTimeout(r, kPollMs));
  }
}
