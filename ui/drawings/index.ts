// The drawings: the arch, the places' marks and doors, device slots, the mascot and the wordmark.
export * from "./geometry";
export { KestrunArch, waveTiming, WAVE_MS } from "./KestrunArch";
export { DestinationMark, DestinationDoor } from "./places";
export { DeviceSlots } from "./DeviceSlots";
export { Mascot } from "./Mascot";
export { Wordmark, PRODUCT_NAME } from "./Wordmark";
