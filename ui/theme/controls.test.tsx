import { act, fireEvent, render, screen } from "@testing-library/react";
import { setLang } from "../i18n";
import {
  BackButton,
  Button,
  C,
  Field,
  fitScale,
  Group,
  headerProgress,
  Icon,
  ICON_NAMES,
  Notice,
  Row,
  SwitchRow,
  Toggle,
  Txt,
  type ButtonKind,
} from ".";

// jsdom reports colours as rgb(); compare through a probe element.
const rgb = (c: string): string => {
  const el = document.createElement("i");
  el.style.color = c;
  return el.style.color;
};

beforeEach(() => {
  setLang("en");
});

describe("Button", () => {
  it.each<[ButtonKind, boolean, string, string, string]>([
    ["primary", false, C.lantern, C.harbour, "1"],
    ["primary", true, C.borderDark, C.disabled, "1"],
    ["secondary", false, "transparent", C.onDark, "1"],
    ["secondary", true, "transparent", C.disabled, "0.6"],
    ["danger", true, "transparent", C.errorSoft, "0.6"],
    ["quiet", false, "transparent", C.onDark, "1"],
  ])("%s, without action %s", (kind, off, background, color, opacity) => {
    render(<Button kind={kind} label="Go" onPress={off ? undefined : () => {}} />);
    const button = screen.getByRole("button", { name: "Go" });
    const content = button.firstElementChild as HTMLElement;
    expect(content.style.opacity).toBe(opacity);
    expect(content.style.background).toBe(
      background === "transparent" ? background : rgb(background),
    );
    expect(content.style.color).toBe(rgb(color));
    expect(button).toHaveProperty("disabled", off);
  });

  it("calls its action, reads busy and its hint, and draws a spinner only while busy", () => {
    const press = vi.fn();
    const { rerender } = render(
      <Button label="Go" onPress={press} icon="arrowRight" accessibilityHint="Opens the door" />,
    );
    const button = screen.getByRole("button", { name: "Go" });
    fireEvent.click(button);
    expect(press).toHaveBeenCalledTimes(1);
    expect(button).toHaveAccessibleDescription("Opens the door");
    expect(button.querySelector('[data-icon="arrowRight"]')).not.toBeNull();
    rerender(<Button label="Go" onPress={press} icon="arrowRight" busy />);
    expect(button).toHaveAttribute("aria-busy", "true");
    expect(button.querySelector(".k-spinner")).not.toBeNull();
    expect(button.querySelector('[data-icon="arrowRight"]')).toBeNull();
  });

  it("is at least 52 high, 60 when large", () => {
    const { rerender } = render(<Button label="Go" onPress={() => {}} />);
    expect(screen.getByRole("button").firstElementChild).toHaveStyle({ minHeight: "52px" });
    rerender(<Button label="Go" onPress={() => {}} large />);
    expect(screen.getByRole("button").firstElementChild).toHaveStyle({ minHeight: "60px" });
  });
});

describe("Row", () => {
  it("shows the chevron only with an action", () => {
    const { container, rerender } = render(<Row title="Key" />);
    expect(container.querySelector('[data-icon="chevronRight"]')).toBeNull();
    expect(screen.getByRole("group", { name: "Key" })).toBeInTheDocument();
    rerender(<Row title="Key" onPress={() => {}} />);
    expect(container.querySelector('[data-icon="chevronRight"]')).not.toBeNull();
  });

  it.each([
    ["external", false, "external"],
    ["check", true, "check"],
    ["check", false, null],
    ["none", false, null],
  ] as const)("trailing %s, selected %s", (trailing, selected, icon) => {
    const { container } = render(
      <Row title="T" trailing={trailing} selected={selected} onPress={() => {}} />,
    );
    const marks = [...container.querySelectorAll("[data-icon]")].map((e) =>
      e.getAttribute("data-icon"),
    );
    expect(marks).toEqual(icon ? [icon] : []);
  });

  it("reads as title, subtitle and value, with the selected state its role takes", () => {
    const press = vi.fn();
    render(
      <Row
        title="France"
        subtitle="Paris"
        value="24 ms"
        accessibilityRole="radio"
        selected
        onPress={press}
      />,
    );
    const row = screen.getByRole("radio", { name: "France, Paris, 24 ms" });
    expect(row).toBeChecked();
    fireEvent.click(row);
    expect(press).toHaveBeenCalled();
  });

  it("draws a destructive row in the soft error colour", () => {
    render(<Row title="Remove" icon="close" destructive onPress={() => {}} />);
    expect(screen.getByText("Remove")).toHaveStyle({ color: rgb(C.errorSoft) });
  });
});

describe("switches", () => {
  it.each([
    [true, "Kill switch, On", false],
    [false, "Kill switch, Off", true],
  ])("a switch row at %s reads %s and asks for %s", (value, name, next) => {
    const change = vi.fn();
    render(<SwitchRow title="Kill switch" value={value} onChange={change} />);
    const row = screen.getByRole("switch", { name });
    expect(row).toHaveAttribute("aria-checked", String(value));
    fireEvent.click(row);
    expect(change).toHaveBeenCalledWith(next);
    expect(screen.getAllByRole("switch")).toHaveLength(1);
  });

  it("a toggle turns itself over and names itself", () => {
    const change = vi.fn();
    render(<Toggle value={false} onChange={change} label="Local network" />);
    fireEvent.click(screen.getByRole("switch", { name: "Local network" }));
    expect(change).toHaveBeenCalledWith(true);
  });
});

describe("Notice", () => {
  it("is an alert when it tells of an error, a polite live region when live", () => {
    const { rerender } = render(<Notice tone="error" title="Broken" />);
    expect(screen.getByRole("alert")).toHaveTextContent("Broken");
    rerender(<Notice title="News" live />);
    expect(screen.getByRole("status")).toHaveAttribute("aria-live", "polite");
  });

  it("offers its action only when it has both a label and a handler", () => {
    const act1 = vi.fn();
    const { rerender } = render(<Notice title="Soon" action="Renew" />);
    expect(screen.queryByRole("link")).toBeNull();
    rerender(<Notice title="Soon" action="Renew" onAction={act1} />);
    fireEvent.click(screen.getByRole("link", { name: "Renew" }));
    expect(act1).toHaveBeenCalled();
  });
});

describe("Field", () => {
  it.each([
    [false, false, "48px", C.borderDark],
    [true, false, "48px", C.error],
    [false, true, "60px", C.borderDark],
  ])("error %s, key form %s", (error, keyField, minHeight, border) => {
    render(<Field error={error} keyField={keyField} aria-label="F" />);
    const input = screen.getByRole("textbox", { name: "F" });
    expect(input).toHaveStyle({ minHeight });
    // The border's colour at rest (the theme's sheet draws it 1.5 px wide, lantern while focused
    // unless in error).
    expect(input.style.getPropertyValue("--field-border")).toBe(border);
    expect(input).toHaveAttribute("autocapitalize", keyField ? "characters" : "off");
    expect(input).toHaveAttribute("spellcheck", "false");
  });

  it("keeps the key form in the latin key face in Chinese", () => {
    act(() => setLang("zh"));
    render(<Field keyField aria-label="K" />);
    expect(screen.getByRole("textbox").style.fontFamily).toContain("Hanken-700");
    expect(screen.getByRole("textbox")).toHaveStyle({ fontSize: "19px" });
  });
});

it("names the back button in the current language", () => {
  act(() => setLang("fr"));
  const press = vi.fn();
  render(<BackButton onPress={press} />);
  fireEvent.click(screen.getByRole("button", { name: "Retour" }));
  expect(press).toHaveBeenCalled();
});

describe("Txt", () => {
  it("draws labels in the tertiary colour and follows the language's script", () => {
    const { rerender } = render(<Txt v="label">Hi</Txt>);
    expect(screen.getByText("Hi")).toHaveStyle({
      color: rgb(C.onDark3),
      textTransform: "uppercase",
    });
    rerender(<Txt v="displayM">Hi</Txt>);
    expect(screen.getByText("Hi").style.fontFamily).toContain("Fraunces-400");
    act(() => setLang("zh"));
    expect(screen.getByText("Hi")).toHaveStyle({ fontWeight: "500", lineHeight: "42px" });
  });
});

it("groups rows between hairlines, indented except after the last", () => {
  const { container } = render(
    <Group title="Devices" footer="Note" inset={36}>
      <Row title="A" />
      <Row title="B" />
      <Row title="C" />
    </Group>,
  );
  const lines = [...container.querySelectorAll(".k-hairline")].map(
    (l) => (l as HTMLElement).style.marginLeft,
  );
  expect(lines).toEqual(["0px", "36px", "36px", "0px"]);
  expect(screen.getByRole("heading", { name: "Devices" })).toBeInTheDocument();
});

it("an empty group draws no line, only its title and footer", () => {
  const { container } = render(
    <Group title="Articles" footer="Note">
      {[].map(() => null)}
      {false}
    </Group>,
  );
  expect(container.querySelectorAll(".k-hairline")).toHaveLength(0);
  screen.getByText("Note");
});

it.each(ICON_NAMES)("icon %s draws something in its colour", (name) => {
  const { container } = render(<Icon name={name} color="#123456" />);
  const svg = container.querySelector("svg") as SVGSVGElement;
  expect(svg.children.length).toBeGreaterThan(0);
  expect(svg).toHaveAttribute("stroke", "#123456");
  for (const dot of svg.querySelectorAll('circle[stroke="none"]'))
    expect(dot).toHaveAttribute("fill", "#123456");
});

describe("pure rules", () => {
  it.each([
    [200, 100, 0.6, 0.6],
    [200, 180, 0.6, 0.846],
    [100, 180, 0.6, 1],
    [0, 100, 0.5, 1],
  ])("text %i wide in a box of %i (floor %f) is drawn at %f", (n, w, min, scale) => {
    expect(fitScale(n, w, min)).toBeCloseTo(scale, 3);
  });

  it.each([
    [0, { bar: 0, title: 0, shift: 6 }],
    [12, { bar: 0.5, title: 0, shift: 6 }],
    [30, { bar: 1, title: 0, shift: 6 }],
    [43, { bar: 1, title: 0.5, shift: 3 }],
    [80, { bar: 1, title: 1, shift: 0 }],
  ])("the header bar at offset %i", (offset, expected) => {
    expect(headerProgress(offset)).toEqual(expected);
  });
});
