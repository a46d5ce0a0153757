// French supplementary texts.
import type { SupplementaryKey } from "./en.supplementary";

export const FR_SUPPLEMENTARY: Readonly<Record<SupplementaryKey, string>> = {
  "x.licenses": "Licences",
  "x.licensesIntro":
    "Kestrun intègre des logiciels libres. Chaque composant ci-dessous est utilisé selon sa licence ; sélectionnez-en un pour voir son code source et le texte de sa licence.",
  "x.secProtocol": "Protocole",
  "x.protoWgS": "UDP 443, le plus rapide quand il passe.",
  "x.protoHy2S": "UDP, conçu pour les connexions instables ou filtrées.",
  "x.protoRealityS": "TCP, quand l’UDP est bloqué. Indonésie uniquement.",
  "x.protoMissing": "Ce protocole n’est pas encore disponible pour votre clé. Utilisez WireGuard.",
  "x.protoNoAnswer": "Le serveur ne répond pas via {proto}. Essayez WireGuard.",
  "x.ms": "ms",
  "x.secProtection": "Protection",
  "x.secConnection": "Connexion",
  "x.secApps": "Apps",
  "x.secGeneral": "Général",
  "x.destNoAnswer": "Cette destination ne répond pas.",
  "x.destTrying":
    "Cette destination ne répond pas. Kestrun essaie une autre destination : {place}.",
  "x.noDestination": "Aucune destination ne répond.",
  "x.permDenied":
    "Kestrun a besoin de votre autorisation pour ouvrir une connexion VPN. Réessayez.",
  "x.unsupported": "Le VPN ne peut pas fonctionner ici (aperçu). Utilisez l’app sur un téléphone.",
  "x.tunnelFail": "La connexion n’a pas démarré. Réessayez.",
  "x.removeKey": "Retirer la clé de cet appareil",
  "x.removeKeyS": "Déconnecte et oublie la clé ici",
  "x.removeKeyConfirm": "Retirer la clé ?",
  "x.removeKeyBody":
    "Kestrun se déconnecte et oublie la clé sur cet appareil. Vos autres appareils ne sont pas concernés.",
  "x.apps": "{n} apps hors du tunnel",
  "x.appsOne": "1 app hors du tunnel",
  "x.appsNone": "Toutes les apps passent par le tunnel",
  "set.apS": "Choisissez les apps qui vont directement sur internet.",
  "set.apOut": "Hors du tunnel",
  "set.search": "Rechercher une app",
  "x.splitLoading": "Chargement des apps…",
  "x.appsNoMatch": "Aucune app ne correspond.",
  "x.vpnSettings": "Ouvrir les réglages VPN",
  "x.killAndroid":
    "Sur Android, activez « Bloquer les connexions sans VPN » dans les réglages VPN du système.",
  "x.updateBrowser":
    "La nouvelle version s’ouvre dans votre navigateur. Téléchargez-la pour mettre à jour Kestrun.",
  "set.apNote@android": "Les apps activées ici vont directement sur internet, hors du tunnel.",
  "x.articleUse@android":
    "Dans l’onglet Accueil, touchez le cercle. La première fois, Android vous demande d’autoriser une connexion VPN : touchez OK. Le texte devient « Passage ouvert ». Touchez à nouveau pour vous déconnecter.\n\n" +
    "Dans l’onglet Compte puis Paramètres, « Connexion automatique » ouvre le tunnel à l’ouverture de Kestrun, et « Reconnexion automatique » le rétablit en cas de coupure.",
  "x.articleFail@android":
    "1. La première fois, Android vous demande d’autoriser une connexion VPN. Si vous avez annulé, touchez à nouveau le cercle.\n\n" +
    "2. Android ne fait tourner qu’un VPN à la fois. Si une autre app VPN est active, désactivez-la.\n\n" +
    "3. Certains réseaux, comme le Wi-Fi d’entreprise ou d’hôtel, bloquent souvent les VPN. Dans Paramètres, vous pouvez aussi essayer Hysteria2.\n\n" +
    "4. Toujours rien ? Vérifiez dans l’onglet Compte que votre clé est active, lancez le diagnostic dans l’onglet Aide et écrivez-nous à {email}.",
};
