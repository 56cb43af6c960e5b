#!/usr/bin/env python3
"""Makes a program's man page from its --help text, so that the two never
part: the synopsis, description, commands, options and notes come from the
help; the page's one-line summary and the sections that --help has no room
for (environment, files, examples, see also) come from a hand-written
fragment.

    make-man-page.py NAME SECTION FOOTER FRAGMENT OUTPUT PROGRAM-PATH

runs "PROGRAM-PATH --help" and writes the page to OUTPUT.

The help text follows the tools' common layout:

    Usage: prog ARGS...            first synopsis line
           prog OTHER ARGS...      more synopsis lines, indented
    Description paragraph.
                                   blank lines separate blocks
    Heading:                       a line of its own, ending in a colon
      term        description      items, two or more spaces before the
                  continued        description, continuation lines indented
      term                         or the description on the lines below,
          description              indented deeper
            sub   nested items     deeper still
    Free paragraph.
    Exit status: ...               always its own section

The fragment is troff. Its line '.\\" name: SUMMARY' gives the NAME line.
"""

import re
import subprocess
import sys


def escape(text):
    """Troff text for a line of help: backslashes, quotes and the hyphens of
    option names escaped, nothing taken as a request."""
    text = text.replace("\\", "\\e")
    text = text.replace("'", "\\(aq").replace("`", "\\(ga")
    # Options keep ASCII hyphens when copied from the page: \- not a hyphen.
    text = re.sub(r"(?<![\w-])(-{1,2})(?=[A-Za-z0-9])", lambda m: "\\-" * len(m.group(1)), text)
    if text.startswith((".", "'")):
        text = "\\&" + text
    return text


def term_markup(term):
    """An item's term with the command word or the option names in bold."""
    words = term.split(" ")
    out = []
    for index, word in enumerate(words):
        bold = word.startswith("-") or (index == 0 and not word.startswith(("[", "<")))
        if bold:
            name, comma, rest = word.partition(",")
            out.append("\\fB" + escape(name) + "\\fR" + comma + escape(rest))
        else:
            out.append(escape(word))
    return " ".join(out)


def indent_of(line):
    return len(line) - len(line.lstrip(" "))


def join_text(lines):
    return " ".join(line.strip() for line in lines)


def render_items(lines, out):
    """Items whose terms start at the indent of the first line."""
    level = min(indent_of(line) for line in lines)
    # Column of the descriptions that share a line with their term; an option
    # without a short form is indented further but still an item
    # ("  -t, --type T    ..." then "      --timeout MS  ...").
    column = None
    for line in lines:
        parts = re.split(r" {2,}", line.strip(), maxsplit=1)
        if indent_of(line) == level and len(parts) > 1:
            column = len(line.rstrip()) - len(parts[1])
            break
    items = []
    for line in lines:
        parts = re.split(r" {2,}", line.strip(), maxsplit=1)
        head = indent_of(line) == level or (
            column is not None
            and indent_of(line) < column
            and parts[0].startswith("-")
            and len(parts) > 1
            and len(line.rstrip()) - len(parts[1]) == column
        )
        if head or not items:
            items.append([line, []])
        else:
            items[-1][1].append(line)
    for head, body in items:
        parts = re.split(r" {2,}", head.strip(), maxsplit=1)
        term = parts[0]
        text = [parts[1]] if len(parts) > 1 else []
        out.append(".TP")
        out.append(term_markup(term))
        if not body:
            out.append(escape(" ".join(text)))
            continue
        # The body's own text sits at its smallest indent; deeper lines are
        # nested items (or the first line's description column).
        column = len(head.rstrip()) - len(parts[1]) if text else min(indent_of(line) for line in body)
        run = list(text)
        nested = []
        for line in body:
            if indent_of(line) <= column:
                if nested:
                    flush_nested(nested, out)
                    nested = []
                run.append(line)
            else:
                if run:
                    out.append(escape(join_text(run)))
                    run = []
                nested.append(line)
        if run:
            out.append(escape(join_text(run)))
        if nested:
            flush_nested(nested, out)


def flush_nested(lines, out):
    out.append(".RS")
    render_items(lines, out)
    out.append(".RE")


def section_title(heading):
    return heading[:-1].upper()


def main():
    if len(sys.argv) != 7:
        sys.exit("usage: make-man-page.py NAME SECTION FOOTER FRAGMENT OUTPUT PROGRAM-PATH")
    program, section, footer, fragment_path, output_path, program_path = sys.argv[1:7]
    run = subprocess.run([program_path, "--help"], stdout=subprocess.PIPE, check=False)
    if run.returncode != 0:
        sys.exit("make-man-page: %s --help ended with status %d" % (program_path, run.returncode))
    help_lines = run.stdout.decode("utf-8").splitlines()
    with open(fragment_path, encoding="utf-8") as f:
        fragment = f.read()
    match = re.search(r'^\.\\" name: (.+)$', fragment, re.M)
    if not match or not help_lines or not help_lines[0].startswith("Usage: "):
        sys.exit("make-man-page: %s: no name line in the fragment or no usage line in the help" % program)
    summary = match.group(1)

    out = [
        '.\\" Made by make-man-page.py from "%s --help"; edit the help or the fragment, not this file.' % program,
        '.TH %s %s "" "%s" "User Commands"' % (program.upper(), section, footer),
        ".nh",
        ".ad l",
        ".SH NAME",
        "%s \\- %s" % (escape(program), summary),
        ".SH SYNOPSIS",
    ]

    # Usage lines: the first, and those indented below it.
    lines = help_lines[:]
    synopsis = [lines.pop(0)[len("Usage: "):]]
    while lines and lines[0].startswith(" ") and lines[0].strip():
        synopsis.append(lines.pop(0).strip())
    for index, usage in enumerate(synopsis):
        if index:
            out.append(".br")
        name, _, rest = usage.partition(" ")
        out.append("\\fB%s\\fR %s" % (escape(name), escape(rest)))

    # Blocks separated by blank lines.
    blocks, block = [], []
    for line in lines:
        if line.strip():
            block.append(line)
        elif block:
            blocks.append(block)
            block = []
    if block:
        blocks.append(block)

    out.append(".SH DESCRIPTION")
    in_options = False
    for block in blocks:
        heading = None
        if not block[0].startswith(" ") and block[0].endswith(":") and len(block) > 1:
            heading = block.pop(0)
        if heading is not None:
            title = section_title(heading)
            if title in ("COMMANDS", "OPTIONS"):
                out.append(".SH " + title)
                in_options = title == "OPTIONS"
            else:
                if not in_options:
                    out.append(".SH OPTIONS")
                    in_options = True
                out.append(".SS " + escape(heading[:-1]))
        # Within a block: items (indented) and paragraphs (not indented); a
        # paragraph that starts "Exit status:" is a section of its own.
        index = 0
        while index < len(block):
            if block[index].startswith(" "):
                end = index
                while end < len(block) and block[end].startswith(" "):
                    end += 1
                render_items(block[index:end], out)
                index = end
                continue
            end = index + 1
            while end < len(block) and not block[end].startswith(" ") and not block[end].startswith("Exit status:"):
                end += 1
            text = join_text(block[index:end])
            if text.startswith("Exit status:"):
                out.append(".SH EXIT STATUS")
                text = text[len("Exit status:"):].strip()
                text = text[0].upper() + text[1:]
            out.append(".PP")
            out.append(escape(text))
            index = end

    out.append(fragment.rstrip("\n"))
    with open(output_path, "w", encoding="utf-8") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
