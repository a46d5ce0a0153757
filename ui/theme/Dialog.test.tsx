import { fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { setLang } from "../i18n";
import { ConfirmDialog } from ".";

beforeEach(() => {
  setLang("en");
});

function Harness({ onConfirm = () => {} }: { onConfirm?: () => void }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      <button type="button">Behind</button>
      <ConfirmDialog
        open={open}
        title="Remove the key?"
        body="It goes away."
        cancelLabel="Cancel"
        confirmLabel="Remove"
        destructive
        onCancel={() => setOpen(false)}
        onConfirm={() => {
          setOpen(false);
          onConfirm();
        }}
      />
    </>
  );
}

/** Opens the dialog as a user does: the opener has focus when pressed. */
const opened = (): HTMLElement => {
  const opener = screen.getByRole("button", { name: "Open" });
  opener.focus();
  fireEvent.click(opener);
  return screen.getByRole("alertdialog");
};

describe("ConfirmDialog", () => {
  it("is a modal alert dialog named by its title and described by its body, Cancel focused", () => {
    render(<Harness />);
    expect(screen.queryByRole("alertdialog")).toBeNull();
    const dialog = opened();
    expect(dialog).toHaveAccessibleName("Remove the key?");
    expect(dialog).toHaveAccessibleDescription("It goes away.");
    expect(dialog).toHaveAttribute("aria-modal", "true");
    expect(screen.getByRole("button", { name: "Cancel" })).toHaveFocus();
    expect(screen.getByRole("button", { name: "Remove" }).className).toContain("k-button--danger");
  });

  it("makes the page behind inert while open, and only for as long", () => {
    const { container } = render(<Harness />);
    const already = document.createElement("div");
    already.setAttribute("inert", "");
    document.body.prepend(already);
    const dialog = opened();
    expect(container).toHaveAttribute("inert");
    expect(dialog.closest("[inert]")).toBeNull();
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(container).not.toHaveAttribute("inert");
    // What was inert before the dialog stays so.
    expect(already).toHaveAttribute("inert");
    already.remove();
  });

  it.each([
    ["Tab from the last button", "Remove", false, "Cancel"],
    ["Shift+Tab from the first button", "Cancel", true, "Remove"],
  ])("keeps focus inside: %s", (_, from, shiftKey, to) => {
    render(<Harness />);
    const dialog = opened();
    screen.getByRole("button", { name: from }).focus();
    fireEvent.keyDown(dialog, { key: "Tab", shiftKey });
    expect(screen.getByRole("button", { name: to })).toHaveFocus();
  });

  it.each<[string, (dialog: HTMLElement) => void]>([
    ["Escape", (d) => fireEvent.keyDown(d, { key: "Escape" })],
    ["Cancel", () => fireEvent.click(screen.getByRole("button", { name: "Cancel" }))],
    ["the backdrop", (d) => fireEvent.mouseDown(d.parentElement as HTMLElement)],
  ])("%s cancels, and focus returns to the opener", (_, cancel) => {
    const confirmed = vi.fn();
    render(<Harness onConfirm={confirmed} />);
    cancel(opened());
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(confirmed).not.toHaveBeenCalled();
    expect(screen.getByRole("button", { name: "Open" })).toHaveFocus();
  });

  it("a press inside the panel does not cancel; the confirm button confirms", () => {
    const confirmed = vi.fn();
    render(<Harness onConfirm={confirmed} />);
    const dialog = opened();
    fireEvent.mouseDown(dialog);
    expect(screen.getByRole("alertdialog")).toBeInTheDocument();
    fireEvent.click(screen.getByRole("button", { name: "Remove" }));
    expect(confirmed).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("alertdialog")).toBeNull();
  });
});
