export interface RecordedRequest {
  method: string;
  path: string;
  headers: Record<string, string | string[] | undefined>;
  body: string;
}
export interface CloudFault {
  status?: number;
  message?: string;
  error?: string;
  body?: string;
  nonJson?: boolean;
  delayMs?: number;
  count?: number;
  path?: string;
}
export interface CloudStandin {
  port: number;
  url: string;
  tokens: Map<string, Record<string, unknown>>;
  maps: Map<string, { owner: string; map: Record<string, unknown> }>;
  requests: RecordedRequest[];
  chat: Record<string, unknown>;
  readonly lastRequest: RecordedRequest | undefined;
  addToken(token: string, user: Record<string, unknown>): Record<string, unknown>;
  failNext(fault: CloudFault): void;
  reset(): void;
  close(): Promise<void>;
}
export function userRecord(name: string, extra?: Record<string, unknown>): { _id: string; providerAccountId: string; provider: string; email: string; image: string; name: string; [key: string]: unknown };
export function startCloudStandin(options?: { port?: number; tokens?: Record<string, Record<string, unknown>>; chat?: Record<string, unknown> }): Promise<CloudStandin>;
