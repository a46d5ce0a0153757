// English texts added after the base table: licences, protocols, setting groups, tunnel failures,
// key removal, per-app list, browser updates.

export const EN_SUPPLEMENTARY = {
  "x.licenses": "Licences",
  "x.licensesIntro":
    "Kestrun includes open-source software. Each component below is used under its licence; tap one for its source code and licence text.",
  "x.secProtocol": "Protocol",
  "x.protoWgS": "UDP 443, the fastest when it gets through.",
  "x.protoHy2S": "UDP, built for unstable or filtered lines.",
  "x.protoRealityS": "TCP, when UDP is blocked. Indonesia only.",
  "x.protoMissing": "This protocol is not available for your key yet. Use WireGuard.",
  "x.protoNoAnswer": "The server is not answering over {proto}. Try WireGuard.",
  "x.ms": "ms",
  "x.secProtection": "Protection",
  "x.secConnection": "Connection",
  "x.secApps": "Apps",
  "x.secGeneral": "General",
  "x.destNoAnswer": "This destination is not responding.",
  "x.destTrying": "This destination is not responding. Kestrun is trying {place}.",
  "x.noDestination": "No destination is responding.",
  "x.permDenied": "Kestrun needs your permission to open a VPN connection. Try again.",
  "x.unsupported": "The VPN cannot run here (preview). Use the app on a phone.",
  "x.tunnelFail": "The connection did not start. Try again.",
  "x.removeKey": "Remove the key from this device",
  "x.removeKeyS": "Disconnects and forgets the key here",
  "x.removeKeyConfirm": "Remove the key?",
  "x.removeKeyBody":
    "Kestrun disconnects and forgets the key on this device. Your other devices are not affected.",
  "x.apps": "{n} apps outside the tunnel",
  "x.appsOne": "1 app outside the tunnel",
  "x.appsNone": "Every app goes through the tunnel",
  "set.apS": "Pick the apps that go straight to the internet.",
  "set.apOut": "Outside the tunnel",
  "set.search": "Search apps",
  "x.splitLoading": "Loading apps…",
  "x.appsNoMatch": "No app matches.",
  "x.vpnSettings": "Open VPN settings",
  "x.killAndroid":
    "On Android, turn on “Block connections without VPN” in the system’s VPN settings.",
  "x.updateBrowser": "The new version opens in your browser. Download it there to update Kestrun.",
  "set.apNote@android": "Apps you turn on here go straight to the internet, outside the tunnel.",
  "x.articleUse@android":
    "Open Home and tap the circle. The first time, Android asks you to allow a VPN connection: tap OK. The text switches to “You are through”. Tap again to cut.\n\n" +
    "In Account, Settings, “Auto-connect” opens the tunnel when Kestrun opens, and “Auto-reconnect” brings it back if the line drops.",
  "x.articleFail@android":
    "1. The first time, Android asks you to allow a VPN connection. If you cancelled, tap the circle again.\n\n" +
    "2. Android runs one VPN at a time. If another VPN app is on, turn it off.\n\n" +
    "3. Some networks, such as company or hotel Wi-Fi, often block VPNs. In Settings, you can also try Hysteria2.\n\n" +
    "4. Still nothing? Check in Account that your key is active, run the diagnostics in Help and write to us at {email}.",
} as const;

export type SupplementaryKey = keyof typeof EN_SUPPLEMENTARY;
