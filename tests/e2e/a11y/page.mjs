// What a sighted user sees of the screen's controls, read from the page: where each one is, the
// text it shows, and the drawing that tells what it is (a switch's track, the tab bar, a field).
// Nothing here reads ARIA: the checks hold the accessibility tree against these.

/** WebDriver script: the screen's controls in document order. */
export const CONTROLS_SCRIPT = `
  const SEL = 'button, a[href], input, textarea, select, [role=button], [role=link], [role=switch], [role=tab],'
    + ' [role=radio], [role=checkbox], [role=textbox], [role=searchbox], [tabindex]:not([tabindex="-1"])';
  const shown = (e) => e.getClientRects().length > 0 && !e.closest('[aria-hidden=true], [inert], [hidden]')
    && getComputedStyle(e).visibility !== 'hidden';
  const line = (s) => (s || '').split('\\n').map((l) => l.trim()).find(Boolean) || '';
  // The text in the largest type is what reads as a control's label; a badge or a caption is smaller.
  const labelOf = (el) => {
    let best = '';
    let size = 0;
    const texts = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    for (let n = texts.nextNode(); n; n = texts.nextNode()) {
      const p = n.parentElement;
      if (!n.textContent.trim() || !p.getClientRects().length || p.closest('.k-visually-hidden, [hidden]')) continue;
      const px = parseFloat(getComputedStyle(p).fontSize);
      if (px > size + 0.5) {
        size = px;
        best = line(p.innerText);
      }
    }
    return best;
  };
  // Columns side by side (the side navigation and the screen, a two-pane view, Home's halves, the
  // doors) are read one after the other, left to right: each control's place in them, outermost first.
  const columnsOf = (el) => {
    const path = [];
    for (let a = el; a.parentElement && a !== document.body; a = a.parentElement) {
      const p = a.parentElement;
      const cs = getComputedStyle(p);
      if (!(cs.display.includes('flex') && cs.flexDirection.startsWith('row'))) continue;
      const tall = [...p.children].filter((k) => k.getBoundingClientRect().height >= 160);
      if (tall.length >= 2 && tall.includes(a)) path.unshift(tall.indexOf(a));
    }
    return path;
  };
  // A scrolling screen reads as its header bar, its content, then what is pinned below it; the tab
  // bar comes last.
  const bandOf = (el, r) => {
    if (el.closest('.k-tabbar')) return 3;
    const area = el.closest('.k-scroll-screen')?.querySelector('.k-scroll-area');
    if (!area || area.contains(el)) return 1;
    const box = area.getBoundingClientRect();
    return r.top + r.height / 2 < box.top + box.height / 2 ? 0 : 2;
  };
  const highlight = document.querySelector('.k-tab-highlight');
  const lit = highlight && highlight.getBoundingClientRect();
  const groups = [...document.querySelectorAll('.k-group')];
  // How the chosen one of a choice looks: a filled ring, a filled chip, a lit door.
  const opaque = (e) => !!e && !['transparent', 'rgba(0, 0, 0, 0)'].includes(getComputedStyle(e).backgroundColor);
  const chosenLook = (el) => {
    const door = el.querySelector('.k-door [data-part=fill]');
    return !!el.querySelector('.k-ring > span')
      || (el.matches('.k-topic') && opaque(el.querySelector('.k-press-content')))
      || (!!door && parseFloat(getComputedStyle(door).opacity) > 0.1);
  };
  const controls = [];
  for (const el of document.querySelectorAll(SEL)) {
    if (!shown(el) || (el.parentElement && el.parentElement.closest(SEL))) continue;
    const r = el.getBoundingClientRect();
    const field = el.matches('input, textarea, select');
    const track = el.querySelector('.k-switch');
    const inBar = el.closest('.k-tabbar, .k-side-items');
    const center = r.left + r.width / 2;
    controls.push({
      tag: el.tagName.toLowerCase(),
      type: field ? el.type || el.tagName.toLowerCase() : '',
      rect: [r.left, r.top, r.width, r.height],
      columns: columnsOf(el),
      band: bandOf(el, r),
      text: field ? '' : labelOf(el),
      label: field ? line([...(el.labels || [])].map((l) => l.innerText).join('\\n')) : '',
      placeholder: field ? el.placeholder || '' : '',
      disabled: el.matches(':disabled'),
      readOnly: field && el.readOnly,
      switchOn: track ? track.dataset.on === 'true' : null,
      tab: !!inBar,
      tabLit: inBar
        ? el.classList.contains('k-side-item--on') || (!!lit && lit.width > 0 && lit.left + lit.width / 2 > r.left && lit.left + lit.width / 2 < r.right)
        : null,
      textLink: el.classList.contains('k-link'),
      row: el.classList.contains('k-row'),
      // A choice among rows: the chosen one carries the check mark, the others its empty place.
      checkMark: el.classList.contains('k-row') && !!el.querySelector('[data-icon=check]'),
      // A row that shows its own pane beside the list: the shown one carries the dot.
      paneDot: el.classList.contains('k-row') && !!el.querySelector('.k-pane-dot'),
      // The other choices of one: a device to free (its ring), a topic chip, a destination's door.
      choice: el.matches('.k-topic, .k-door-col') || !!el.querySelector('.k-ring'),
      chosen: chosenLook(el),
      group: groups.indexOf(el.closest('.k-group')),
    });
  }
  return { controls };
`;
