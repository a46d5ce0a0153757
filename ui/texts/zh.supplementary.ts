// Simplified Chinese supplementary texts.
import type { SupplementaryKey } from "./en.supplementary";

export const ZH_SUPPLEMENTARY: Readonly<Record<SupplementaryKey, string>> = {
  "x.licenses": "开源许可",
  "x.licensesIntro":
    "Kestrun 使用了开源软件。下列组件均按各自的许可证使用；点击任一组件即可查看源代码和许可证全文。",
  "x.secProtocol": "协议",
  "x.protoWgS": "UDP 443，能连通时速度最快。",
  "x.protoHy2S": "UDP，专为不稳定或受限的网络设计。",
  "x.protoRealityS": "TCP，适合 UDP 被屏蔽时使用。仅限印度尼西亚。",
  "x.protoMissing": "当前密钥暂不支持此协议。请使用 WireGuard。",
  "x.protoNoAnswer": "服务器在 {proto} 协议下无响应。请试试 WireGuard。",
  "x.ms": "ms",
  "x.secProtection": "安全防护",
  "x.secConnection": "连接",
  "x.secApps": "应用",
  "x.secGeneral": "通用",
  "x.destNoAnswer": "此目的地无响应。",
  "x.destTrying": "此目的地无响应。Kestrun 正在尝试连接{place}。",
  "x.noDestination": "所有目的地均无响应。",
  "x.permDenied": "Kestrun 需要你的允许才能建立 VPN 连接。请重试。",
  "x.unsupported": "VPN 无法在此运行（预览版）。请在手机上使用本应用。",
  "x.tunnelFail": "未能建立连接。请重试。",
  "x.removeKey": "从此设备移除密钥",
  "x.removeKeyS": "断开连接并从此设备移除密钥",
  "x.removeKeyConfirm": "要移除密钥吗？",
  "x.removeKeyBody": "Kestrun 将断开连接，并从此设备移除密钥。其他设备不受影响。",
  "x.apps": "{n} 个应用不走隧道",
  "x.appsOne": "1 个应用不走隧道",
  "x.appsNone": "所有应用都经过隧道",
  "set.apS": "选择直接连接互联网的应用。",
  "set.apOut": "不走隧道",
  "set.search": "搜索应用",
  "x.splitLoading": "正在加载应用…",
  "x.appsNoMatch": "没有匹配的应用。",
  "x.vpnSettings": "打开 VPN 设置",
  "x.killAndroid": "在 Android 上，请在系统 VPN 设置中开启“屏蔽未使用 VPN 的连接”。",
  "x.updateBrowser": "新版本将在浏览器中打开，请在那里下载以更新 Kestrun。",
  "set.apNote@android": "在这里开启的应用将直接连接互联网，不经过隧道。",
  "x.articleUse@android":
    "打开“首页”，点击圆圈。首次使用时，Android 会请你允许 VPN 连接：点击“确定”。文字变为“一路畅通”即表示已连接。再次点击即可断开。\n\n" +
    "在“账户”>“设置”中，“自动连接”会在打开 Kestrun 时自动开启隧道，“自动重连”会在网络中断时恢复连接。",
  "x.articleFail@android":
    "1. 首次使用时，Android 会请你允许 VPN 连接。如果你取消了，请再次点击圆圈。\n\n" +
    "2. Android 同一时间只能运行一个 VPN。如果开着其他 VPN 应用，请先关闭。\n\n" +
    "3. 有些网络，比如公司或酒店的 Wi-Fi，经常会屏蔽 VPN。你也可以在设置中试试 Hysteria2。\n\n" +
    "4. 还是不行？请在“账户”中确认密钥有效，在“帮助”中运行诊断，然后发邮件至 {email}。",
};
