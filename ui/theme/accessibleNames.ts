// WebKitGTK (2.50) sends screen readers no event when an accessible name changes, and a button keeps
// the name of the text it first showed: a screen reader goes on reading the arch's old state, a
// switch row's old On/Off, a door's old measurement. A role change makes WebKit build the element's
// accessible anew, which screen readers then read afresh; this watch puts each control whose name
// changed through one. Remove it once WebKitGTK sends object:property-change:accessible-name.

const CONTROL =
  "button, a[href], [role=button], [role=link], [role=switch], [role=tab], [role=radio], [role=checkbox]";

/**
 * Builds the control's accessible anew. WebKit does so when the role attribute comes or goes (a new
 * value alone is not enough); the role is back within the same task, so nothing redraws.
 */
export function renewAccessible(el: Element): void {
  const role = el.getAttribute("role");
  if (role === null) {
    el.setAttribute("role", "none");
    el.removeAttribute("role");
  } else {
    el.removeAttribute("role");
    el.setAttribute("role", role);
  }
}

/** The control whose name a mutation changed, or null. */
function renamedBy(record: MutationRecord): Element | null {
  const node = record.target;
  const at = node instanceof Element ? node : node.parentElement;
  const control = at?.closest(CONTROL) ?? null;
  if (!control) return null;
  if (record.type === "attributes") return control === node ? control : null;
  // A control named by its label does not take the name from what it shows.
  return control.hasAttribute("aria-label") ? null : control;
}

/** Renews the accessible of every control in `root` whose name changes, until the returned stop. */
export function watchAccessibleNames(root: Node): () => void {
  const observer = new MutationObserver((records) => {
    const renamed = new Set<Element>();
    for (const r of records) {
      const control = renamedBy(r);
      if (control) renamed.add(control);
    }
    renamed.forEach(renewAccessible);
  });
  observer.observe(root, {
    subtree: true,
    attributes: true,
    attributeFilter: ["aria-label"],
    characterData: true,
    childList: true,
  });
  return () => observer.disconnect();
}
