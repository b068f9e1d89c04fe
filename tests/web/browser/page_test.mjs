// The served page in the system Chromium, against a real session of tools/web_transfer_node.
// Usage: node page_test.mjs NODE_BINARY WORK_DIR SCREENSHOT_PATH
// Runs inside a network namespace of its own (the node refuses otherwise). Exits non-zero on failure.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { mkdirSync, readFileSync, writeFileSync, readdirSync, statSync } from "node:fs";
import { join } from "node:path";
import assert from "node:assert/strict";
import { chromium } from "playwright-core";
import { startCuttingProxy } from "./cutting_proxy.mjs";
import { filesUnder, kStallMs, waitOnProgress } from "./progress_wait.mjs";

const [nodeBinary, workDir, screenshotPath] = process.argv.slice(2);

// "Upload complete" lasts until the next status poll (1.2 s): a loaded machine can miss it between two
// looks, so the page records every text its status line shows from here on.
async function recordStatuses(page) {
  await page.evaluate(() => {
    const line = document.getElementById("status");
    window.seenStatuses = [line.textContent];
    new MutationObserver(() => window.seenStatuses.push(line.textContent))
      .observe(line, { childList: true, characterData: true, subtree: true });
  });
}
const statusShown = (page, text) => page.evaluate((wanted) => (window.seenStatuses || []).includes(wanted), text);
const dataDir = join(workDir, "data");
const receiveDir = join(workDir, "received");
const sharedDir = join(workDir, "shared");
const chooseDir = join(workDir, "chosen");
for (const dir of [dataDir, receiveDir, sharedDir, chooseDir]) mkdirSync(dir, { recursive: true });

const sharedFile = join(sharedDir, "报告 report.txt");
writeFileSync(sharedFile, "shared content\n");
const markupName = "<img src=x onerror=alert(1)>.txt";
const chosen = {
  first: join(chooseDir, "first.txt"),
  second: join(chooseDir, "second.txt"),
  third: join(chooseDir, "third.txt"),
  markup: join(chooseDir, markupName),
  cut: join(chooseDir, "cut.bin"),
  held: join(chooseDir, "held.txt"),
  queued: join(chooseDir, "queued.txt"),
};
writeFileSync(chosen.first, "first file\n");
writeFileSync(chosen.second, "second file\n");
writeFileSync(chosen.third, "third file\n");
writeFileSync(chosen.markup, "markup file\n");
writeFileSync(chosen.cut, Buffer.alloc(8 * 1024 * 1024, "c"));
writeFileSync(chosen.held, "held file\n");
writeFileSync(chosen.queued, "queued file\n");

// Starts the node; resolves with the process and its first line (url, code, port).
function startNode(port) {
  const child = spawn(nodeBinary, ["--data", dataDir, "--receive", receiveDir, "--share", sharedFile, "--port", String(port)],
                      { stdio: ["ignore", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  child.events = [];
  return new Promise((resolve, reject) => {
    child.on("exit", (code) => reject(new Error(`web_transfer_node exited with ${code}`)));
    lines.on("line", (line) => {
      const value = JSON.parse(line);
      if (value.url !== undefined) resolve({ child, session: value });
      else child.events.push(value);
    });
  });
}

function stopNode(child) {
  return new Promise((resolve) => {
    child.removeAllListeners("exit");
    child.on("exit", resolve);
    child.kill("SIGTERM");
  });
}

let page = null;
let node = null;

// What a wait watches for progress: the page's status and lists, the node's events and the files
// under the node's folders (an upload on its way grows there).
async function watchedState() {
  const shown = await page.evaluate(() => ["status", "panel", "uploaded", "downloads"].map((id) => {
    const element = document.getElementById(id);
    if (element === null) return "";
    return id === "panel" ? `panel ${element.className}` : `${element.className}: ${element.textContent}`;
  }));
  return JSON.stringify({
    page: shown,
    nodeEvents: node === null ? [] : [node.pid, node.events.length],
    data: filesUnder(dataDir),
    received: filesUnder(receiveDir),
  });
}

function waitFor(predicate, what) {
  return waitOnProgress(what, predicate, watchedState);
}

const browser = await chromium.launch({ executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox"] });
try {
  const started = await startNode(45324);
  node = started.child;
  const { url, code, port } = started.session;
  console.log(`session ${url}`);
  assert.match(url, /^http:\/\/10\.77\.0\.1:\d+\/s\/[A-HJ-NP-Z2-9]{6}$/);

  const context = await browser.newContext({ acceptDownloads: true, viewport: { width: 900, height: 1000 } });
  context.setDefaultTimeout(kStallMs);
  page = await context.newPage();
  const dialogs = [];
  page.on("dialog", async (dialog) => { dialogs.push(dialog.message()); await dialog.dismiss(); });
  await page.goto(url);
  await waitFor(async () => (await page.textContent("#status")) === "已连接，可以传输文件", "the connected status");
  assert.equal(await page.textContent("#code"), code);

  // Download the shared file and the archive of all.
  await waitFor(async () => (await page.locator("#downloads a").count()) === 1, "the shared file's link");
  const [single] = await Promise.all([page.waitForEvent("download"), page.click("#downloads a")]);
  assert.equal(single.suggestedFilename(), "报告 report.txt");
  assert.equal(readFileSync(await single.path(), "utf8"), "shared content\n");
  const [archive] = await Promise.all([page.waitForEvent("download"), page.click("#download-all")]);
  assert.equal(archive.suggestedFilename(), "Vantrel-files.zip");
  const zipBytes = readFileSync(await archive.path());
  assert.equal(zipBytes.subarray(0, 2).toString("latin1"), "PK");
  assert.ok(zipBytes.includes(Buffer.from("报告 report.txt")), "the archive names the shared file");

  // Three files, the second refused: the first is stored, the status names the second, the third is
  // never sent.
  const sentNames = [];
  await page.route("**/api/upload?**", async (route) => {
    const name = decodeURIComponent(route.request().headers()["x-filename"]);
    sentNames.push(name);
    if (name === "second.txt") {
      await route.fulfill({ status: 500, contentType: "application/json", body: '{"ok":false,"error":"upload_failed"}' });
    } else {
      await route.continue();
    }
  });
  await page.setInputFiles("#chooser", [chosen.first, chosen.second, chosen.third]);
  await waitFor(async () => (await page.textContent("#status")) === "上传失败: second.txt", "the refused upload's status");
  assert.deepEqual(sentNames, ["first.txt", "second.txt"]);
  // The refusal outlives the next status polls instead of being replaced by "connected". A poll that
  // finds the session authorized sets the status first and then loads the lists, so two list loads
  // since the refusal showed are two polls that left it in place.
  let listLoads = 0;
  const countListLoad = (request) => {
    if (new URL(request.url()).pathname === "/api/files") listLoads += 1;
  };
  page.on("request", countListLoad);
  await waitFor(async () => listLoads >= 2, "two status polls after the refusal");
  page.off("request", countListLoad);
  assert.equal(await page.textContent("#status"), "上传失败: second.txt");
  await waitFor(() => readdirSync(receiveDir).includes("first.txt"), "first.txt in the receive folder");
  assert.equal(readFileSync(join(receiveDir, "first.txt"), "utf8"), "first file\n");
  assert.ok(!readdirSync(receiveDir).includes("third.txt"));
  await page.unroute("**/api/upload?**");

  // A name made of markup is shown as text and runs nothing.
  await recordStatuses(page);
  await page.setInputFiles("#chooser", [chosen.markup]);
  await waitFor(() => statusShown(page, "上传完成"), "the finished upload");
  await waitFor(async () => (await page.locator("#uploaded li").count()) === 2, "two uploaded files listed");
  const uploadedLines = await page.locator("#uploaded li").allTextContents();
  assert.ok(uploadedLines.some((line) => line.startsWith(markupName + " (")), uploadedLines.join(" | "));
  assert.equal(await page.locator("img").count(), 0);
  assert.deepEqual(dialogs, []);
  await waitFor(() => readdirSync(receiveDir).includes(markupName), "the markup-named file received");

  await page.screenshot({ path: screenshotPath, fullPage: true });

  // The server closes an upload part-way, with no answer: the page tells the failure and keeps it
  // through the polls that follow, and nothing of the file is kept. The same file picked again is
  // sent again (the relay cuts only the first try).
  const proxy = await startCuttingProxy({ host: "10.77.0.1", targetPort: port, cutName: "cut.bin",
                                          afterBytes: 256 * 1024, cuts: 1 });
  try {
    await page.goto(url.replace(`:${port}/`, `:${proxy.port}/`));
    await waitFor(async () => (await page.textContent("#status")) === "已连接，可以传输文件", "the connected status through the relay");
    await page.setInputFiles("#chooser", [chosen.cut]);
    await waitFor(async () => (await page.textContent("#status")) === "上传失败: cut.bin", "the cut upload's failure");
    listLoads = 0;
    page.on("request", countListLoad);
    await waitFor(async () => listLoads >= 2, "two status polls after the cut");
    page.off("request", countListLoad);
    assert.equal(await page.textContent("#status"), "上传失败: cut.bin");
    await waitFor(() => !filesUnder(receiveDir).includes("cut.bin") && !filesUnder(dataDir).includes("cut.bin"),
                  "no part of the cut upload kept");
    await recordStatuses(page);
    await page.setInputFiles("#chooser", [chosen.cut]);
    await waitFor(() => statusShown(page, "上传完成"), "the re-picked file uploaded");
    await waitFor(() => readdirSync(receiveDir).includes("cut.bin"), "the re-picked file received");
    assert.equal(statSync(join(receiveDir, "cut.bin")).size, 8 * 1024 * 1024);
  } finally {
    proxy.close();
  }
  await page.goto(url);
  await waitFor(async () => (await page.textContent("#status")) === "已连接，可以传输文件", "the connected status again");

  // A pick made while another pick's upload runs waits for it, so the two never tell their results
  // over each other.
  let releaseHeld;
  const held = new Promise((resolve) => { releaseHeld = resolve; });
  const startedNames = [];
  await page.route("**/api/upload?**", async (route) => {
    const name = decodeURIComponent(route.request().headers()["x-filename"]);
    startedNames.push(name);
    if (name === "held.txt") await held;
    await route.continue();
  });
  await recordStatuses(page);
  await page.setInputFiles("#chooser", [chosen.held]);
  await waitFor(async () => startedNames.length === 1, "the first pick's upload under way");
  await page.setInputFiles("#chooser", [chosen.queued]);
  listLoads = 0;
  page.on("request", countListLoad);
  await waitFor(async () => listLoads >= 2, "two status polls while the second pick waits");
  page.off("request", countListLoad);
  assert.deepEqual(startedNames, ["held.txt"]);
  assert.equal(await page.textContent("#status"), "正在上传...");
  releaseHeld();
  await waitFor(() => statusShown(page, "上传完成"), "both picks uploaded");
  assert.deepEqual(startedNames, ["held.txt", "queued.txt"]);
  await waitFor(() => ["held.txt", "queued.txt"].every((name) => readdirSync(receiveDir).includes(name)),
                "both picked files received");
  await page.unroute("**/api/upload?**");

  // A stopped session, then a new one on the same port: the open page says the session is over.
  await stopNode(node);
  node = (await startNode(port)).child;
  await waitFor(async () => (await page.textContent("#status")) === "会话无效或已结束", "the invalid-session text");
  assert.ok(await page.locator("#panel").isHidden());
  await page.goto(url);
  assert.equal(await page.textContent("h1"), "会话无效或已结束");
  console.log("page test passed");
} finally {
  if (node) await stopNode(node);
  await browser.close();
}
