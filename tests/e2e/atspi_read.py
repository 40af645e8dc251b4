#!/usr/bin/env python3
"""Reads the tool's text areas through AT-SPI, as a screen reader does. Used by accessibility_e2e.sh.

  atspi_read.py PID lines COUNT    the result area holds the listing "0".."COUNT-1": check its first, middle and
                                   last lines (text by range, line boundaries), the caret and the selection
  atspi_read.py PID menu           a context menu is open over a text area: print its item names
Exits non-zero with a message on the first fault.
"""
import sys
import time

import pyatspi


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for _ in range(100):
        for app in desktop:
            if app is not None and app.get_process_id() == pid:
                return app
        time.sleep(0.1)
    fail("the tool is not on the accessibility bus")


def walk(node, depth=0):
    """Every accessible under node, with an explicit stack."""
    stack = [node]
    while stack:
        current = stack.pop()
        if current is None:
            continue
        yield current
        stack.extend(current[i] for i in range(current.childCount))


def text_areas(app):
    areas = []
    for node in walk(app):
        if node.getRole() in (pyatspi.ROLE_TEXT, pyatspi.ROLE_ENTRY) and node.getState().contains(pyatspi.STATE_MULTI_LINE):
            areas.append(node)
    return areas


def check_lines(app, count):
    # Offsets of the listing: line i starts after every earlier line and its "\n".
    def start(i):
        return sum(len(str(k)) + 1 for k in range(i))

    total = start(count)
    area = None
    for _ in range(100):
        for candidate in text_areas(app):
            if candidate.queryText().characterCount == total:
                area = candidate
        if area:
            break
        time.sleep(0.1)
    if area is None:
        counts = [a.queryText().characterCount for a in text_areas(app)]
        fail("no text area holds %d characters (the areas hold %s)" % (total, counts))
    text = area.queryText()
    middle = count // 2
    for line in (0, middle, count - 1):
        offset = start(line) + len(str(line)) // 2
        got, begin, end = text.getTextAtOffset(offset, pyatspi.TEXT_BOUNDARY_LINE_START)
        if (got, begin, end) != (str(line) + "\n", start(line), start(line + 1)):
            fail("line %d reads %r at %d..%d" % (line, got, begin, end))
    got = text.getText(start(middle - 1), start(middle + 1))
    if got != "%d\n%d\n" % (middle - 1, middle):
        fail("the range around the middle reads %r" % got)
    if text.getText(start(count - 1), -1) != "%d\n" % (count - 1):
        fail("the text's end reads %r" % text.getText(start(count - 1), -1))
    if text.caretOffset != 0:
        fail("the caret is at %d after Execute, not at the start" % text.caretOffset)
    text.setCaretOffset(start(middle))
    if text.caretOffset != start(middle):
        fail("the caret moved to %d, not %d" % (text.caretOffset, start(middle)))
    text.setSelection(0, start(count - 1), start(count - 1) + 3) if text.getNSelections() else \
        text.addSelection(start(count - 1), start(count - 1) + 3)
    selection = text.getSelection(0)
    if tuple(selection) != (start(count - 1), start(count - 1) + 3) or text.getNSelections() != 1:
        fail("the selection is %r" % (tuple(selection),))
    print("read %d characters; lines 0, %d and %d, the caret and the selection agree" % (total, middle, count - 1))


def print_menu(app):
    for _ in range(50):
        for node in walk(app):
            if node.getRole() in (pyatspi.ROLE_POPUP_MENU, pyatspi.ROLE_MENU) and node.childCount > 0:
                for i in range(node.childCount):
                    print(node[i].name)
                return
        time.sleep(0.1)
    fail("no open menu in the accessibility tree")


def main():
    pid = int(sys.argv[1])
    app = application(pid)
    if sys.argv[2] == "lines":
        check_lines(app, int(sys.argv[3]))
    elif sys.argv[2] == "menu":
        print_menu(app)
    else:
        fail("unknown command " + sys.argv[2])


if __name__ == "__main__":
    main()
