// Home's banners: a place under maintenance, and a key that ends soon.
import {
  cityName,
  destFull,
  firstMaintained,
  keyEndsSoon,
  keyEndsSoonTitle,
  openWebsite,
  t,
  useAppState,
  useLang,
} from "../../logic";
import { Notice } from "../../theme";

export function MaintenanceBanner() {
  useLang();
  const place = useAppState(firstMaintained);
  const note = useAppState((s) => s.maintenanceNote);
  const exitId = useAppState((s) => s.exitId);
  if (!place) return null;
  return (
    <Notice
      icon="alert"
      tone="lantern"
      title={t("con.mT", { place: cityName(place.id) })}
      body={note || t("con.mB", { place: destFull(exitId) })}
    />
  );
}

export function KeyEndsSoonBanner() {
  useLang();
  const expiresAt = useAppState((s) => s.expiresAt);
  const title = keyEndsSoonTitle({ expiresAt });
  return (
    <Notice
      icon="key"
      title={title}
      body={t("key.soB")}
      action={t("key.renewShort")}
      onAction={() => void openWebsite("account")}
    />
  );
}

/** Which home banners hold: key ends soon, and a place under maintenance. */
export function useHomeBanners(): { ends: boolean; maint: boolean; count: number } {
  const ends = useAppState(keyEndsSoon);
  const maint = useAppState((s) => s.maintenance.length > 0);
  return { ends, maint, count: Number(ends) + Number(maint) };
}

/** The banners alone, for a frame that gives them their column. */
export function BannerItems() {
  const { ends } = useHomeBanners();
  return (
    <>
      <MaintenanceBanner />
      {ends && <KeyEndsSoonBanner />}
    </>
  );
}

/** The banners in their column, `top` below what precedes them; nothing when there is none. */
export function HomeBanners({ top = 8 }: { top?: number }) {
  const { count } = useHomeBanners();
  if (count === 0) return null;
  return (
    <div className="k-notices" style={{ marginTop: top }}>
      <BannerItems />
    </div>
  );
}
