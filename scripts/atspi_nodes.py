"""What the scripts that read the program through the accessibility bus share: walking a node's
descendants, finding an application by name, and pressing a button as a screen reader does.
Imported by read_cast_bar.py and read_message_box.py (Debian's python3, python3-pyatspi)."""
import pyatspi


def descendants(node):
    for child in node:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def application(name):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == name:
            return app
    return None


def press(node):
    """Runs the node's press action; False when it has none."""
    action = node.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("press", "Press", "click"):
            action.doAction(i)
            return True
    return False
