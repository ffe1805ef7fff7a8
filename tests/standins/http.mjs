// HTTP plumbing the loopback stand-ins share: the request body, JSON answers, the bearer token, the
// server's start and stop on 127.0.0.1, and the command-line mode that prints the port.
import http from "node:http";

/** The whole request body as text. */
export const readBody = (req) =>
  new Promise((resolve, reject) => {
    const parts = [];
    req.on("data", (d) => parts.push(d));
    req.on("end", () => resolve(Buffer.concat(parts).toString("utf8")));
    req.on("error", reject);
  });

/** Answers `value` as JSON with `status`. */
export const sendJson = (res, status, value, headers = {}) => {
  const text = JSON.stringify(value);
  res.writeHead(status, { "Content-Type": "application/json", "Content-Length": Buffer.byteLength(text), ...headers });
  res.end(text);
};

/** The token of an "Authorization: Bearer …" header, or "" when there is none. */
export const bearerToken = (req) => /^Bearer (.*)$/.exec(req.headers.authorization ?? "")?.[1] ?? "";

/** A request as the stand-ins record it for the tests. */
export const recordOf = (req, url, body) => ({ method: req.method, path: url, headers: { ...req.headers }, body });

/**
 * Serves `handler` on 127.0.0.1 (a free port unless `port` is given). Answers {server, port, url,
 * close()}; `close` also ends open connections, so a paced stream never holds a test back.
 */
export async function listenLoopback(handler, port = 0) {
  const server = http.createServer(handler);
  await new Promise((resolve) => server.listen(port, "127.0.0.1", resolve));
  const bound = server.address().port;
  return {
    server,
    port: bound,
    url: `http://127.0.0.1:${bound}`,
    close: () =>
      new Promise((resolve) => {
        server.closeAllConnections?.();
        server.close(() => resolve());
      }),
  };
}

/**
 * The command-line mode of a stand-in: starts it, prints {"port": P} on one line and stops on
 * SIGTERM or when stdin closes.
 */
export async function serveFromCommandLine(start) {
  const standin = await start();
  process.stdout.write(`${JSON.stringify({ port: standin.port })}\n`);
  const stop = () => standin.close().then(() => process.exit(0));
  process.on("SIGTERM", stop);
  process.stdin.on("end", stop);
  process.stdin.resume();
}
