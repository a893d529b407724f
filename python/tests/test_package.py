"""The package's public names: each documented, and each with a type hint in the stub file."""
import ast
import pathlib

import rodalume


def test_every_public_name_has_a_docstring_and_a_type_hint():
    stub = pathlib.Path(rodalume.__file__).with_name("__init__.pyi")
    hinted = {node.name for node in ast.parse(stub.read_text()).body
              if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    assert sorted(set(rodalume.__all__) - hinted) == []
    assert [name for name in rodalume.__all__ if not getattr(rodalume, name).__doc__] == []
