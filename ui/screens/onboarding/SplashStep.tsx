// The page shown while the UI boots: the dark arch with its sleeping mascot, the name and tagline.
import { useEffect, useState } from "react";
import { BUILD_NUMBER, t, VERSION_LABEL } from "../../logic";
import { KestrunArch, PRODUCT_NAME } from "../../drawings";
import { C, Heading, Screen, Txt } from "../../theme";
import { useWindowSize } from "../../layout";

export const SPLASH_WAKE_MS = 800;

export function SplashStep() {
  const { width } = useWindowSize();
  const [awake, setAwake] = useState(false);
  useEffect(() => {
    const id = setTimeout(() => setAwake(true), SPLASH_WAKE_MS);
    return () => clearTimeout(id);
  }, []);
  return (
    <Screen padTop={0} background={C.deep} style={{ alignItems: "center" }}>
      <div className="k-centre">
        <KestrunArch
          width={Math.min(230, 0.58 * width)}
          state="off"
          floor={width}
          mood={awake ? "awake" : "asleep"}
        />
        <Heading v="displayXL" size={56} center style={{ marginTop: 40 }}>
          {PRODUCT_NAME}
        </Heading>
        <Txt v="lead" color={C.onDark2} center style={{ marginTop: 6 }}>
          {t("start.tag")}
        </Txt>
      </div>
      <Txt
        v="caption"
        color={C.appFaint}
        center
        className="k-splash-version"
        style={{ marginBottom: 12 }}
      >
        {`v${VERSION_LABEL} (${BUILD_NUMBER})`}
      </Txt>
    </Screen>
  );
}
