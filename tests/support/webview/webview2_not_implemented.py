#!/usr/bin/env python3
"""Writes, for each named interface of the WebView2 SDK's header, a class
NotImplemented<Interface> that answers every method of the interface itself
with E_NOTIMPL (IUnknown's are left to the stand-in). The stand-ins of the
tests derive from these and implement what the shell uses, so the SDK's
declarations are taken from the SDK and never retyped.

usage: webview2_not_implemented.py WebView2.h OUTPUT.hpp Interface...
"""
import re
import sys


def methods_of(header: str, name: str) -> list[str]:
    match = re.search(r"MIDL_INTERFACE\(\"[^\"]+\"\)\s*\n\s*" + re.escape(name) +
                      r"\s*:\s*public\s+IUnknown\s*\{\s*public:(.*?)\n\s*\};", header, re.S)
    if not match:
        sys.exit(f"webview2_not_implemented: {name} not found (or not derived from IUnknown)")
    body = re.sub(r"/\*.*?\*/", "", match.group(1), flags=re.S)
    methods = []
    for declaration in body.split(";"):
        declaration = " ".join(declaration.split())
        if not declaration:
            continue
        if not declaration.endswith("= 0"):
            sys.exit(f"webview2_not_implemented: unexpected text in {name}: {declaration}")
        methods.append(declaration[: -len("= 0")].strip() + " override { return E_NOTIMPL; }")
    return methods


def main() -> int:
    header_path, output, *names = sys.argv[1:]
    header = open(header_path, encoding="utf-8", errors="replace").read()
    lines = ["// Generated from the WebView2 SDK's header by webview2_not_implemented.py.",
             "#pragma once", "#include <windows.h>", "#include <WebView2.h>", "",
             "// The methods keep the SDK's parameter names, which they do not use.",
             "#pragma GCC diagnostic push", "#pragma GCC diagnostic ignored \"-Wunused-parameter\"", "",
             "namespace zelvik::test {", ""]
    for name in names:
        lines.append(f"class NotImplemented{name} : public {name} {{")
        lines.append(" public:")
        lines += ["  " + method for method in methods_of(header, name)]
        lines += ["};", ""]
    lines += ["}  // namespace zelvik::test", "", "#pragma GCC diagnostic pop"]
    with open(output, "w", encoding="utf-8") as out:
        out.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
