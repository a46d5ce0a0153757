// The account's list of ways on: the key, the devices, the settings, updates and the business offer.
import { BUILD_NUMBER, openSupport, t, useLang, VERSION_LABEL } from "../../logic";
import { Group, Row } from "../../theme";
import { navigate, PATHS } from "../../nav";

export function AccountRows({ tablet }: { tablet?: boolean }) {
  useLang();
  return (
    <Group>
      <Row
        icon="key"
        title={t("key.rKey")}
        subtitle={t("key.rKeyS")}
        onPress={() => navigate(PATHS.key)}
      />
      <Row
        icon="phone"
        title={t("key.rDev")}
        subtitle={t("key.rDevS")}
        onPress={() => navigate(PATHS.devices)}
      />
      <Row
        icon="settings"
        title={t("key.rSet")}
        subtitle={t(tablet ? "tab.rSetS" : "key.rSetS")}
        onPress={() => navigate(PATHS.settings)}
      />
      <Row
        icon="refresh"
        title={t("key.rUpd")}
        subtitle={t("key.rUpdS", { v: VERSION_LABEL, b: BUILD_NUMBER })}
        onPress={() => navigate(PATHS.updates)}
      />
      <Row
        icon="briefcase"
        title={t("key.rBiz")}
        subtitle={t("key.rBizS")}
        trailing="external"
        onPress={openSupport}
      />
    </Group>
  );
}
