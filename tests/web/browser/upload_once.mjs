// Opens a session's page in the system Chromium and uploads one file through it.
// Usage: node upload_once.mjs URL FILE. Exits non-zero when the page does not report the upload done.
// The application runs in English, and so does the page it serves.
import { chromium } from "playwright-core";

const [url, file] = process.argv.slice(2);
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox"] });
try {
  const page = await browser.newPage();
  await page.goto(url);
  const language = await page.evaluate(() => document.documentElement.lang);
  if (language !== "en") {
    throw new Error(`the page speaks "${language}", not the application's English`);
  }
  await page.waitForFunction(() => document.getElementById("status").textContent === "Connected. You can transfer files now.");
  await page.setInputFiles("#chooser", [file]);
  await page.waitForFunction(() => document.getElementById("status").textContent === "Upload complete", null, { timeout: 120000 });
  console.log("uploaded through the page");
} finally {
  await browser.close();
}
