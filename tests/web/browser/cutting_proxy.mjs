// A TCP relay in front of the session's server that plays a server closing an upload part-way: the
// first `cuts` connections that carry an upload named `cutName` are closed, both ways, once
// `afterBytes` more bytes of it have gone through. Everything else passes untouched.
import { createConnection, createServer } from "node:net";

export function startCuttingProxy({ host, targetPort, cutName, afterBytes, cuts = Infinity }) {
  const marker = `x-filename: ${encodeURIComponent(cutName)}`.toLowerCase();
  let cutsLeft = cuts;
  const server = createServer((client) => {
    const upstream = createConnection({ host, port: targetPort });
    let seen = "";
    let leftBeforeCut = null;
    client.on("data", (chunk) => {
      if (leftBeforeCut === null) {
        // Only the tail can hold the start of a marker split across two pieces.
        seen = (seen + chunk.toString("latin1")).toLowerCase().slice(-64 * 1024);
        if (seen.includes(marker) && cutsLeft > 0) {
          cutsLeft -= 1;
          leftBeforeCut = afterBytes;
        }
      } else {
        leftBeforeCut -= chunk.length;
      }
      if (leftBeforeCut !== null && leftBeforeCut <= 0) {
        client.destroy();
        upstream.destroy();
        return;
      }
      upstream.write(chunk);
    });
    upstream.on("data", (chunk) => client.write(chunk));
    for (const [from, to] of [[client, upstream], [upstream, client]]) {
      from.on("end", () => to.end());
      from.on("error", () => to.destroy());
      from.on("close", () => to.destroy());
    }
  });
  return new Promise((resolve) => {
    server.listen(0, host, () => resolve({ port: server.address().port, close: () => server.close() }));
  });
}
