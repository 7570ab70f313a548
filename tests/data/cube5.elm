Si
O
