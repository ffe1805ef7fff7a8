// The AI stand-in in a process of its own, so that its work does not count in the measured reads.
// Prints {"port": P}; the answer script comes as JSON in the first argument; stops when stdin closes.
import { startAiStandin } from "../../tests/standins/ai/server.mjs";

const script = JSON.parse(process.argv[2] ?? "{}");
const standin = await startAiStandin({ keys: ["sk-bench"], script });
process.stdout.write(`${JSON.stringify({ port: standin.port })}\n`);
process.stdin.on("end", () => standin.close().then(() => process.exit(0)));
process.stdin.resume();
