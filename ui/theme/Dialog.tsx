// A confirmation over the whole window: keyboard focus stays inside it until it closes, the page
// behind is inert (Tab and a screen reader's own navigation both stay out), Escape and the backdrop
// cancel, and focus returns to whatever opened it.
import { useEffect, useId, useRef, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { Button } from "./controls";
import { useReducedMotion } from "./motion";
import { Heading, Txt } from "./text";
import { C } from "./tokens";

export interface ConfirmDialogProps {
  open: boolean;
  title: string;
  body?: string;
  confirmLabel: string;
  cancelLabel: string;
  /** A confirmation that destroys something gets the danger button. */
  destructive?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}

const FOCUSABLE = "button:not(:disabled), [href], input, textarea, [tabindex]:not([tabindex='-1'])";

export function ConfirmDialog({
  open,
  title,
  body,
  confirmLabel,
  cancelLabel,
  destructive,
  onConfirm,
  onCancel,
}: ConfirmDialogProps) {
  const titleId = useId();
  const bodyId = useId();
  const panel = useRef<HTMLDivElement>(null);
  const backdrop = useRef<HTMLDivElement>(null);
  const reduced = useReducedMotion();

  useEffect(() => {
    if (!open) return;
    const opener = document.activeElement as HTMLElement | null;
    const behind = [...document.body.children].filter(
      (el) => el !== backdrop.current && !el.hasAttribute("inert"),
    );
    behind.forEach((el) => el.setAttribute("inert", ""));
    // Cancel first: a stray Enter must not destroy anything.
    panel.current?.querySelector<HTMLElement>("[data-dialog-cancel] button")?.focus();
    return () => {
      behind.forEach((el) => el.removeAttribute("inert"));
      opener?.focus?.();
    };
  }, [open]);

  if (!open) return null;

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key === "Escape") {
      e.stopPropagation();
      onCancel();
      return;
    }
    if (e.key !== "Tab" || !panel.current) return;
    const items = [...panel.current.querySelectorAll<HTMLElement>(FOCUSABLE)];
    const first = items[0];
    const last = items[items.length - 1];
    if (!first || !last) return;
    const active = document.activeElement;
    if (e.shiftKey && (active === first || !panel.current.contains(active))) {
      e.preventDefault();
      last.focus();
    } else if (!e.shiftKey && (active === last || !panel.current.contains(active))) {
      e.preventDefault();
      first.focus();
    }
  };

  return createPortal(
    <div
      ref={backdrop}
      className={`k-dialog-backdrop${reduced ? "" : " k-dialog--enter"}`}
      onMouseDown={(e) => e.target === e.currentTarget && onCancel()}
    >
      <div
        ref={panel}
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={body ? bodyId : undefined}
        className="k-dialog"
        style={{ background: C.cardDark }}
        onKeyDown={onKeyDown}
      >
        <Heading v="title" level={2} id={titleId}>
          {title}
        </Heading>
        {body && (
          <Txt v="body" color={C.onDark2} id={bodyId} style={{ marginTop: 8 }}>
            {body}
          </Txt>
        )}
        <div className="k-dialog-actions">
          <div data-dialog-cancel style={{ flex: "1 1 0" }}>
            <Button kind="secondary" label={cancelLabel} onPress={onCancel} />
          </div>
          <div style={{ flex: "1 1 0" }}>
            <Button
              kind={destructive ? "danger" : "primary"}
              label={confirmLabel}
              onPress={onConfirm}
            />
          </div>
        </div>
      </div>
    </div>,
    document.body,
  );
}
