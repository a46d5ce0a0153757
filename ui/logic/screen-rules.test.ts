import { homeVariant, type HomeVariant } from "./derived";
import { firstMaintained, shownPlaceId, signalBars } from "./places";
import type { LinkState, PlaceId } from "./store";

describe("home variant", () => {
  it.each<[string, boolean, LinkState, boolean, boolean, HomeVariant]>([
    ["expired while off", true, "off", false, false, "expired"],
    ["expired while on keeps the connected home", true, "on", false, false, "normal"],
    ["first connection wins over offline", false, "on", true, true, "firstConnection"],
    ["offline while off", false, "off", false, true, "offline"],
    ["offline while on", false, "on", false, true, "normal"],
    ["failed", false, "error", false, false, "failed"],
    ["expired wins over failed", true, "error", false, false, "expired"],
    ["busy", false, "busy", false, false, "normal"],
  ])("%s", (_, keyExpired, link, firstConnectionPending, offline, variant) => {
    expect(homeVariant({ keyExpired, link, firstConnectionPending, offline })).toBe(variant);
  });
});

describe("places shown", () => {
  const latency = { "fr-1": 180, "my-1": 90 } as Record<PlaceId, number>;
  it.each<[string, boolean, PlaceId, Record<PlaceId, number>, PlaceId[], PlaceId]>([
    ["auto picks the fastest", true, "fr-1", latency, [], "my-1"],
    ["auto without measurements keeps the current place", true, "id-1", {} as never, [], "id-1"],
    ["auto skips a place under maintenance", true, "fr-1", latency, ["my-1"], "fr-1"],
    ["a chosen place stays", false, "id-1", latency, [], "id-1"],
  ])("%s", (_, fastest, exitId, lat, maintenance, shown) => {
    expect(shownPlaceId({ fastest, exitId, latency: lat, maintenance })).toBe(shown);
  });

  it.each<[number | undefined, number]>([
    [undefined, 0],
    [0, 3],
    [119, 3],
    [120, 2],
    [249, 2],
    [250, 1],
    [4000, 1],
  ])("%s ms lights %i bars", (ms, bars) => expect(signalBars(ms)).toBe(bars));

  it("maintenance names the first place in table order", () => {
    expect(firstMaintained({ maintenance: ["id-1", "my-1"] })?.id).toBe("my-1");
    expect(firstMaintained({ maintenance: [] })).toBeNull();
  });
});
