import type { IncomingMessage, ServerResponse } from "node:http";
export interface AiScript {
  answer: string;
  chunks: string[] | null;
  chunkSize: number;
  reasoning: string[];
  reasoningField: "reasoning_content" | "reasoning";
  usage: boolean;
  delayMs: number;
  lineEnding: "\n" | "\r\n" | "\r";
  inject: { at: number; data: string }[];
  holdAt: number | number[] | null;
  breakAfter: number | null;
  status: number | null;
  statusText: string | null;
  errorBody: string;
  models: string[];
}
export interface RecordedRequest {
  method: string;
  path: string;
  headers: Record<string, string | string[] | undefined>;
  body: string;
}
export interface AiStandin {
  port: number;
  url: string;
  requests: RecordedRequest[];
  keys: Set<string>;
  readonly lastRequest: RecordedRequest | undefined;
  configure(changes: Partial<AiScript>): void;
  release(): void;
  reset(): void;
  close(): Promise<void>;
}
export const defaults: Readonly<AiScript>;
export function handleChatCompletions(req: IncomingMessage, res: ServerResponse, body: string, script: Partial<AiScript>): unknown;
export function startAiStandin(options?: { port?: number; keys?: string[]; script?: Partial<AiScript>; cors?: boolean }): Promise<AiStandin>;
