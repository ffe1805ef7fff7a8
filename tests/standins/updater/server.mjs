// Stand-in release feed for the self-updater: a signed manifest, its signature and one release
// file, on loopback, signed with the tests' own key (test-key.json). A test build of the program
// trusts that key for a feed named in ZT_UPDATER_FEED; a release build trusts only its compiled-in key.

import { createPrivateKey, sign } from "node:crypto";
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const key = JSON.parse(readFileSync(path.join(here, "test-key.json"), "utf8"));
const privateKey = createPrivateKey(key.privateKeyPem);
const keyId = Buffer.from(key.keyId, "hex");
const b64 = (bytes) => Buffer.from(bytes).toString("base64");

/** The public key text the program's test build compiles in. */
export const testPublicKey = key.publicKey;

/** The platform key of this machine's builds in the manifest. */
export const platformKey = process.arch === "arm64" ? "linux-aarch64" : "linux-x86_64";

/** Signs `data` with the test key in the updater's signature text form. */
export function signRelease(data, comment = `timestamp:${Math.floor(Date.now() / 1000)}\tfile:release`) {
  const sig = sign(null, Buffer.from(data), privateKey);
  const global = sign(null, Buffer.concat([sig, Buffer.from(comment)]), privateKey);
  return b64(
    `untrusted comment: signature from zentrove test key\n${b64(Buffer.concat([Buffer.from("Ed"), keyId, sig]))}\n` +
      `trusted comment: ${comment}\n${b64(global)}\n`,
  );
}

/**
 * Serves a feed offering `version` with `release` (bytes) as this platform's file. `brokenSignature`
 * serves a manifest signature that does not match the manifest. The release goes out in `chunks`
 * parts `chunkDelayMs` apart, with its length announced. Answers {url, requests, close()}.
 */
export async function startUpdateFeed({ version = "9.9.9", release, brokenSignature = false, chunks = 8, chunkDelayMs = 150 } = {}) {
  const requests = [];
  let base = "";
  let manifest = "";
  const server = createServer(async (req, res) => {
    requests.push(req.url);
    if (req.url === "/latest.json") return res.end(manifest);
    if (req.url === "/latest.json.sig") return res.end(signRelease(brokenSignature ? manifest.replace(version, "0.0.1") : manifest));
    if (req.url === "/release") {
      res.writeHead(200, { "Content-Type": "application/octet-stream", "Content-Length": String(release.length) });
      const size = Math.ceil(release.length / chunks);
      for (let at = 0; at < release.length; at += size) {
        res.write(release.subarray(at, at + size));
        await new Promise((r) => setTimeout(r, chunkDelayMs));
      }
      return res.end();
    }
    res.writeHead(404).end("not found");
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${server.address().port}`;
  manifest = JSON.stringify(
    { version, notes: "Stand-in release", pub_date: "2026-12-01T10:00:00Z", platforms: { [platformKey]: { url: `${base}/release`, signature: signRelease(release) } } },
    null,
    2,
  );
  return {
    url: `${base}/latest.json`,
    requests,
    close: () => new Promise((resolve) => { server.closeAllConnections?.(); server.close(() => resolve()); }),
  };
}
