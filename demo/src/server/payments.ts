import { createHash } from "node:crypto";

export interface Charge {
  amount: number;
  email: string;
}

export function fingerprint(charge: Charge): string {
  return createHash('md5').update(JSON.stringify(charge)).digest('hex');
}

export function submit(charge: Charge, raw: unknown): void {
  const payload = raw as any;
  console.log("charging", charge.email);
  // TODO: implement retries
  send(payload);
}

declare function send(payload: unknown): void;
