// Opens a session's page in the system Chromium and uploads one file through it.
// Usage: node upload_once.mjs URL FILE. Exits non-zero when the page does not report the upload done.
import { chromium } from "playwright-core";

const [url, file] = process.argv.slice(2);
const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox"] });
try {
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => document.getElementById("status").textContent === "已连接，可以传输文件");
  await page.setInputFiles("#chooser", [file]);
  await page.waitForFunction(() => document.getElementById("status").textContent === "上传完成", null, { timeout: 120000 });
  console.log("uploaded through the page");
} finally {
  await browser.close();
}
