// Chinese desktop texts. There is no desktop wording of con.offS: the shared text reads well in the shell.
import type { DesktopKey } from "./en.desktop";

export const ZH_DESKTOP: Readonly<Record<Exclude<DesktopKey, "con.offS@desktop">, string>> = {
  "x.openAtLogin": "开机自动启动",
  "x.openAtLoginS": "Kestrun 随电脑启动，常驻菜单栏或系统托盘。",
  "x.trayOpen": "打开 Kestrun",
  "x.trayDisconnect": "断开连接",
  "x.trayQuit": "退出 Kestrun",
  "start.w1B@desktop": "电脑、手机、平板，一个 Kestrun Key 全搞定。",
  "act.lB@desktop": "移除一台设备，即可在这台电脑上使用 Kestrun。之后还可以重新添加。",
  "act.pB@desktop":
    "首次使用时，Kestrun 需要安装网络组件，电脑会请你输入一次管理员密码。所有 VPN 都需要这一步。",
  "act.pDlg@desktop": "Kestrun 想要安装网络组件。",
  "act.pDeny@desktop": "取消",
  "act.pAllow@desktop": "确定",
  "key.thisPhone@desktop": "本机",
  "set.autoS@desktop": "打开 Kestrun 且电脑联网时自动连接。",
  "set.killS@desktop": "隧道开启期间，任何流量都不会绕过隧道。",
  "set.apNote@desktop": "在电脑上，Kestrun 会保护所有应用。",
  "help.nS@desktop": "Kestrun 会等电脑联网后自动重新连接。",
  "help.st2@desktop": "关闭再打开 Wi-Fi，或换用其他网络或网线。",
  "x.keyStoreFail@desktop": "无法在这台电脑上保存密钥，下次需要重新输入。",
  "x.iosSplit@desktop": "电脑版暂不支持",
  "x.iosSplitBody@desktop": "在电脑上，Kestrun 暂时还不能按应用分流：所有流量都会经过 Kestrun。",
  "x.articleUse@desktop":
    "打开“首页”，点击圆圈。首次使用时，电脑会要求输入管理员密码，以便 Kestrun 安装网络组件。文字变为“一路畅通”即表示已连接。再次点击即可断开。\n\n" +
    "关闭窗口后，Kestrun 会留在菜单栏（macOS）或系统托盘（Windows、Linux）。在“账户”>“设置”中打开“开机自动启动”，Kestrun 就会随电脑启动；打开“自动连接”，它会自动开启隧道。",
  "x.articleFail@desktop":
    "1. 首次使用时，Kestrun 需要管理员密码来安装网络组件。如果你取消了，请再次点击圆圈。\n\n" +
    "2. 有些网络，比如公司或酒店的 Wi-Fi，经常会屏蔽 VPN。Kestrun 使用与网页相同的 UDP 443 端口，更容易连通。你也可以在设置中试试 Hysteria2。\n\n" +
    "3. 如果 15 秒后仍无响应，请更换网络或目的地，然后重试。\n\n" +
    "4. 还是不行？请在“账户”中确认密钥有效，在“帮助”中运行诊断，然后发邮件至 {email}。",
  "x.articlePrivacy@desktop":
    "Kestrun 会把这台电脑的流量经由你所选目的地的服务器转发到互联网。我们保留哪些信息，请参阅网站上的隐私政策。",
  "x.permDenied@desktop": "Kestrun 需要你输入一次管理员密码，以安装网络组件。请重试。",
  "x.unsupported@desktop": "VPN 无法在本机运行。请联系客服，我们来帮你排查。",
  "x.updateBrowser@desktop": "安装程序将在浏览器中打开，运行它即可更新 Kestrun。",
};
