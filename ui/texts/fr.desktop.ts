// French desktop texts.
import type { DesktopKey } from "./en.desktop";

export const FR_DESKTOP: Readonly<Record<DesktopKey, string>> = {
  "x.openAtLogin": "Lancer au démarrage",
  "x.openAtLoginS":
    "Kestrun démarre avec votre ordinateur, dans la barre des menus ou la zone de notification.",
  "x.trayOpen": "Ouvrir Kestrun",
  "x.trayDisconnect": "Déconnecter",
  "x.trayQuit": "Quitter Kestrun",
  "con.offS@desktop": "Cliquez pour vous connecter",
  "start.w1B@desktop":
    "Votre ordinateur, votre téléphone, votre tablette. Une seule Kestrun Key pour les trois.",
  "act.lB@desktop":
    "Retirez un appareil pour utiliser Kestrun sur cet ordinateur. Vous pourrez le rajouter plus tard.",
  "act.pB@desktop":
    "La première fois, Kestrun installe son module réseau. Votre ordinateur demande une seule fois un mot de passe administrateur. Tous les VPN fonctionnent ainsi.",
  "act.pDlg@desktop": "Kestrun souhaite installer son module réseau.",
  "act.pDeny@desktop": "Annuler",
  "act.pAllow@desktop": "OK",
  "key.thisPhone@desktop": "Cet ordinateur",
  "set.autoS@desktop": "Se connecter à l’ouverture de Kestrun si l’ordinateur est en ligne.",
  "set.killS@desktop": "Tant que le tunnel est actif, aucun trafic ne le contourne.",
  "set.apNote@desktop": "Sur un ordinateur, Kestrun protège toutes les apps.",
  "help.nS@desktop":
    "Kestrun attend que votre ordinateur soit en ligne, puis se reconnecte tout seul.",
  "help.st2@desktop":
    "Coupez puis rallumez le Wi-Fi, ou essayez un autre réseau ou un câble réseau.",
  "x.keyStoreFail@desktop":
    "Impossible d’enregistrer la clé sur cet ordinateur. Vous devrez la saisir à nouveau la prochaine fois.",
  "x.iosSplit@desktop": "Pas encore disponible sur ordinateur",
  "x.iosSplitBody@desktop":
    "Sur ordinateur, Kestrun ne permet pas encore de choisir app par app : tout le trafic passe par Kestrun.",
  "x.articleUse@desktop":
    "Ouvrez l’onglet Accueil et cliquez sur le cercle. La première fois, votre ordinateur demande un mot de passe administrateur pour que Kestrun installe son module réseau. Le texte devient « Passage ouvert ». Cliquez à nouveau pour vous déconnecter.\n\n" +
    "Quand vous fermez sa fenêtre, Kestrun reste dans la barre des menus (macOS) ou dans la zone de notification (Windows, Linux). Dans l’onglet Compte, puis Paramètres, « Lancer au démarrage » l’ouvre en même temps que votre ordinateur et « Connexion automatique » ouvre le tunnel sans que vous ayez à intervenir.",
  "x.articleFail@desktop":
    "1. La première fois, Kestrun a besoin d’un mot de passe administrateur pour installer son module réseau. Si vous avez annulé, cliquez à nouveau sur le cercle.\n\n" +
    "2. Certains réseaux, comme le Wi-Fi d’entreprise ou d’hôtel, bloquent souvent les VPN. Kestrun utilise le port UDP 443, celui du web, pour passer plus facilement. Dans Paramètres, vous pouvez aussi essayer Hysteria2.\n\n" +
    "3. Si rien ne répond au bout de 15 secondes, changez de réseau ou de destination, puis réessayez.\n\n" +
    "4. Toujours rien ? Vérifiez dans l’onglet Compte que votre clé est active, lancez le diagnostic dans l’onglet Aide et écrivez-nous à {email}.",
  "x.articlePrivacy@desktop":
    "Kestrun fait passer le trafic de cet ordinateur par le serveur de la destination choisie, puis vers internet. Ce qui est conservé est décrit dans la politique de confidentialité, sur le site.",
  "x.permDenied@desktop":
    "Kestrun a besoin d’un mot de passe administrateur, une seule fois, pour installer son module réseau. Réessayez.",
  "x.unsupported@desktop":
    "Le VPN ne peut pas fonctionner sur cet ordinateur. Contactez l’assistance pour que nous puissions regarder.",
  "x.updateBrowser@desktop":
    "Le fichier d’installation s’ouvre dans votre navigateur. Lancez-le pour mettre à jour Kestrun.",
};
