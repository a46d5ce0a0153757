/** Demo access keys, each standing for one kind of account. Listed in the README. */
export const DEMO_KEYS = {
  valid: "KST-DEMO-VALD-0001",
  unlimited: "KST-DEMO-UNLM-0002",
  expiringSoon: "KST-DEMO-SOON-0003",
  expired: "KST-DEMO-EXPD-0004",
  blocked: "KST-DEMO-BLKD-0005",
  full: "KST-DEMO-FULL-0006",
  rateLimited: "KST-DEMO-RATE-0007",
} as const;

export type DemoKind = keyof typeof DEMO_KEYS;

/** Well-formed but not known to the service. */
export const UNKNOWN_DEMO_KEY = "KST-DEMO-NONE-0000";

const GIB = 1024 ** 3;
const DAY = 86_400_000;

export interface AccountPlan {
  quota: number | null;
  used: number;
  /** Expiry relative to the service's start; null for none. */
  expiresInMs: number | null;
  blocked: boolean;
  rateLimited: boolean;
  devicesMax: number;
  /** Devices already attached when the service starts: name and age. */
  devices: { name: string; ageMs: number }[];
}

export const PLANS: Record<DemoKind, AccountPlan> = {
  valid: {
    quota: 50 * GIB,
    used: Math.round(12.5 * GIB),
    expiresInMs: 30 * DAY,
    blocked: false,
    rateLimited: false,
    devicesMax: 3,
    devices: [{ name: "Work phone", ageMs: 12 * DAY }],
  },
  unlimited: {
    quota: null,
    used: 734 * GIB,
    expiresInMs: null,
    blocked: false,
    rateLimited: false,
    devicesMax: 5,
    devices: [],
  },
  expiringSoon: {
    quota: 10 * GIB,
    used: Math.round(9.2 * GIB),
    expiresInMs: 2 * DAY,
    blocked: false,
    rateLimited: false,
    devicesMax: 3,
    devices: [],
  },
  expired: {
    quota: 50 * GIB,
    used: 31 * GIB,
    expiresInMs: -3 * DAY,
    blocked: false,
    rateLimited: false,
    devicesMax: 3,
    devices: [{ name: "Old laptop", ageMs: 200 * DAY }],
  },
  blocked: {
    quota: 20 * GIB,
    used: 20 * GIB,
    expiresInMs: 20 * DAY,
    blocked: true,
    rateLimited: false,
    devicesMax: 3,
    devices: [],
  },
  full: {
    quota: 100 * GIB,
    used: 42 * GIB,
    expiresInMs: 90 * DAY,
    blocked: false,
    rateLimited: false,
    devicesMax: 3,
    devices: [
      { name: "Office desktop", ageMs: 60 * DAY },
      { name: "Travel laptop", ageMs: 21 * DAY },
      { name: "Living-room PC", ageMs: 2 * DAY },
    ],
  },
  rateLimited: {
    quota: 50 * GIB,
    used: 0,
    expiresInMs: 30 * DAY,
    blocked: false,
    rateLimited: true,
    devicesMax: 3,
    devices: [],
  },
};
