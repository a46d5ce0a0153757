// English desktop texts: desktop-only keys and the "@desktop" wording that replaces a shared key in the shell.

export const EN_DESKTOP = {
  "x.openAtLogin": "Open at login",
  "x.openAtLoginS": "Kestrun starts with your computer, in the menu bar or notification area.",
  "x.trayOpen": "Open Kestrun",
  "x.trayDisconnect": "Disconnect",
  "x.trayQuit": "Quit Kestrun",
  "con.offS@desktop": "Click to connect",
  "start.w1B@desktop": "Your computer, your phone, your tablet. One Kestrun Key covers them all.",
  "act.lB@desktop": "Remove one device to use Kestrun on this computer. You can add it back later.",
  "act.pB@desktop":
    "The first time, Kestrun installs its network helper. Your computer asks once for an administrator password. This is normal for every VPN.",
  "act.pDlg@desktop": "Kestrun wants to install its network helper.",
  "act.pDeny@desktop": "Cancel",
  "act.pAllow@desktop": "OK",
  "key.thisPhone@desktop": "This computer",
  "set.autoS@desktop": "Connect when Kestrun opens and the computer is online.",
  "set.killS@desktop": "While the tunnel is on, no traffic leaves outside it.",
  "set.apNote@desktop": "On a computer, Kestrun protects every app.",
  "help.nS@desktop": "Kestrun waits for your computer to go online, then reconnects by itself.",
  "help.st2@desktop": "Turn Wi-Fi off and on, or try another network or a network cable.",
  "x.keyStoreFail@desktop":
    "The key could not be saved on this computer. You will have to enter it again next time.",
  "x.iosSplit@desktop": "Not available on computers yet",
  "x.iosSplitBody@desktop":
    "On a computer, Kestrun does not choose app by app yet: all traffic goes through Kestrun.",
  "x.articleUse@desktop":
    "Open Home and click the circle. The first time, your computer asks for an administrator password so Kestrun can install its network helper. The text switches to “You are through”. Click again to cut.\n\n" +
    "Kestrun stays in the menu bar (macOS) or the notification area (Windows, Linux) when you close its window. In Account, Settings, “Open at login” starts it with your computer, and “Auto-connect” opens the tunnel by itself.",
  "x.articleFail@desktop":
    "1. The first time, Kestrun needs an administrator password to install its network helper. If you cancelled, click the circle again.\n\n" +
    "2. Some networks, such as company or hotel Wi-Fi, often block VPNs. Kestrun uses UDP port 443, the same as the web, to get through more easily. In Settings, you can also try Hysteria2.\n\n" +
    "3. If nothing answers after 15 seconds, switch network or destination, then try again.\n\n" +
    "4. Still nothing? Check in Account that your key is active, run the diagnostics in Help and write to us at {email}.",
  "x.articlePrivacy@desktop":
    "Kestrun sends this computer’s traffic through the server of the destination you chose, then on to the internet. What is kept is described in the privacy policy on the website.",
  "x.permDenied@desktop":
    "Kestrun needs an administrator password once, to install its network helper. Try again.",
  "x.unsupported@desktop":
    "The VPN cannot run on this computer. Contact support so we can look into it.",
  "x.updateBrowser@desktop": "The installer opens in your browser. Open it to update Kestrun.",
} as const;

export type DesktopKey = keyof typeof EN_DESKTOP;
