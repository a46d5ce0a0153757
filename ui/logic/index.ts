// The screens' single import point: every operation and value of the logic layer.
export * from "./store";
export * from "./bridge";
export * from "./persist";
export * from "./keys";
export * from "./activation";
export * from "./controller";
export * from "./places";
export * from "./i18n";
export * from "./update";
export * from "./derived";
export * from "./support";
export * from "./tunnel";
export * from "./deployment";
export { setNavigationHandler } from "./wiring";
// The service client's own device operations share names with the account operations above.
export {
  isDeviceId,
  isEndpoint,
  isIPv4,
  isIPv6,
  isPackageName,
  isWgKey,
  KestrunApiError,
  parseSession,
  readPublicIp,
  type DeviceList,
  type SessionRecord,
} from "./api";
export * as serviceApi from "./api";
