"""The package's public names: each documented, and each with a type hint in the stub file."""
import ast
import builtins
import pathlib

import rodalume


def test_every_public_name_has_a_docstring_and_a_type_hint():
    stub = pathlib.Path(rodalume.__file__).with_name("__init__.pyi")
    hinted = {node.name for node in ast.parse(stub.read_text()).body
              if isinstance(node, (ast.FunctionDef, ast.ClassDef))}
    assert sorted(set(rodalume.__all__) - hinted) == []
    assert [name for name in rodalume.__all__ if not getattr(rodalume, name).__doc__] == []


def test_no_public_name_shadows_a_builtin():
    # from rodalume import * once replaced the builtin Warning.
    assert sorted(set(rodalume.__all__) & set(dir(builtins))) == []


def test_the_version_is_the_librarys():
    assert rodalume.__version__ == rodalume.version()
