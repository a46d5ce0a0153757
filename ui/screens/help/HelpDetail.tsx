// The page behind /help/[id]: diagnostics, contact, or an article.
import { useRoute } from "../../nav";
import { ArticlePage } from "./ArticlePage";
import { ContactPage } from "./ContactPage";
import { DiagnosticsPage } from "./DiagnosticsPage";

export function HelpDetail({ id }: { id?: string }) {
  const route = useRoute();
  const which = id ?? route.id ?? "slow";
  if (which === "diag") return <DiagnosticsPage />;
  if (which === "contact") return <ContactPage />;
  return <ArticlePage key={which} id={which} />;
}
