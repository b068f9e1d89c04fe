// Opens a session's page in the system Chromium and uploads one file through it.
// Usage: node upload_once.mjs URL FILE [WATCHED_DIR]. Exits non-zero when the page does not report the
// upload done. The application runs in English, and so does the page it serves.
//
// A slow machine only makes the upload take longer: the wait for it fails once the page's status and
// the files under WATCHED_DIR (the receiving side's folders, where the upload grows) have not changed
// for a minute.
import { chromium } from "playwright-core";
import { filesUnder, kStallMs, waitOnProgress } from "./progress_wait.mjs";

const [url, file, watchedDir] = process.argv.slice(2);

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox"] });
try {
  const page = await browser.newPage();
  page.setDefaultTimeout(kStallMs);
  await page.goto(url);
  const language = await page.evaluate(() => document.documentElement.lang);
  if (language !== "en") {
    throw new Error(`the page speaks "${language}", not the application's English`);
  }
  await page.waitForFunction(() => document.getElementById("status").textContent === "Connected. You can transfer files now.");
  await page.setInputFiles("#chooser", [file]);
  const status = () => page.textContent("#status");
  await waitOnProgress("the upload", async () => (await status()) === "Upload complete",
                       async () => JSON.stringify([await status(), watchedDir === undefined ? "" : filesUnder(watchedDir)]));
  console.log("uploaded through the page");
} finally {
  await browser.close();
}
