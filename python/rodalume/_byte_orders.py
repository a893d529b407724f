"""The byte-order names of the tool's --byte-order, parsed here alone for every call that takes one."""
import numpy as np

from ._native import ByteOrder

# Words are swapped as integers, which keep every bit of every NaN.
_ORDERS = {
    "native": (ByteOrder.NATIVE, np.dtype("=u4")),
    "big": (ByteOrder.BIG, np.dtype(">u4")),
    "little": (ByteOrder.LITTLE, np.dtype("<u4")),
}


def _parsed(name, function):
    try:
        return _ORDERS[name]
    except (KeyError, TypeError):
        raise ValueError("rodalume.%s: byte_order must be 'native', 'big' or 'little', not %r"
                         % (function, name)) from None


def library_order(name, function):
    """The library's byte order named `name`, or a ValueError naming `function`."""
    return _parsed(name, function)[0]


def word_type(name, function):
    """The numpy dtype of the words of a file in byte order `name`, as unsigned integers."""
    return _parsed(name, function)[1]

